#pragma once

// The Stage Display picture, its routing menu and a screen's destination items, as the output
// setup views provide them.

#include "QRVNLive/Outputs/ScreenDestinationOptions.hpp"
#include "QRVNLive/Outputs/StageDisplay.hpp"
