// The run-of-show widgets driven with QTest on the offscreen platform.

#include "RunOfShowFixture.hpp"

#include "QRVNLive/RunOfShow/RunOfShowList.hpp"
#include "QRVNLive/RunOfShow/RunOfShowView.hpp"

using namespace RunOfShowTesting;

namespace {

} // namespace
