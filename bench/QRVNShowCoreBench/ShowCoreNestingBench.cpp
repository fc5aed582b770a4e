// The show core's JSON reader refusing 50 MB nested past the limit, against reading a flat 50 MB
// document.

#include "QRVNShowCore/Coding/ShowCoding.hpp"

#include "../JSONNestingBench.hpp"

#include <string>

int main(int argc, char** argv) {
    QRVNJSONNestingBench::registerBenchmarks(
        [](const std::string& text) { return QRVNShowCore::parseJSON(text); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
