#include "msn/entity.h"

namespace vorel::msn {

// Each runs Entity's destructor and nothing else.
Player::~Player() = default;
Sensor::~Sensor() = default;
Target::~Target() = default;
Vehicle::~Vehicle() = default;

}  // namespace vorel::msn
