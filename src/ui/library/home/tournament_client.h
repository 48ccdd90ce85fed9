#pragma once

// The home screen's tournament client lives with the other game services in the app layer.
#include "app/games/tournament_client.h"
