#include "QRVNLiveAgent/AgentHost.hpp"
#include "QRVNLiveAgent/AgentPlatform.hpp"
