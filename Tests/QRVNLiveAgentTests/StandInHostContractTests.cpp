#include "QRVNLiveAgentTestSupport/AgentHostContract.hpp"
#include "QRVNLiveAgentTestSupport/StandInAgentHost.hpp"

namespace QRVNLiveAgentTestSupport {
namespace {

class StandInUnderTest : public AgentHostUnderTest {
public:
    QRVNLiveAgent::AgentHost& host() override { return standIn; }
    void openShow(const QRVNLiveModel::Show& show, const std::filesystem::path& packageURL) override
    {
        standIn.open(show, packageURL);
    }
    std::vector<std::string> agentNotes() override { return standIn.notes; }

    StandInAgentHost standIn;
};

INSTANTIATE_TEST_SUITE_P(StandIn, AgentHostContract,
                         ::testing::Values(AgentHostFactory([] { return std::make_unique<StandInUnderTest>(); })));

} // namespace
} // namespace QRVNLiveAgentTestSupport
