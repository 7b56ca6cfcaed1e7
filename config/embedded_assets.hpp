// The interface packed from ui/ when the program was built.
#pragma once

#include "config/asset_store.hpp"

namespace config::embedded {

// The store over the constant tables; cheap, nothing is decoded.
AssetStore asset_store();

}  // namespace config::embedded
