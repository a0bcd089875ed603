/*
 * Resolves the data folder before the settings, because those are looked up from it.
 */
#include "app/start_values.h"

#include "core/base_dir.h"

namespace ozmir::app {

StartValues resolveStartValues() {
  StartValues v;
  v.dataDir = core::resolveDataDir(core::dataRoot());
  v.settings = core::resolveSettings(v.dataDir);
  core::setSettings(v.settings);
  return v;
}

}  // namespace ozmir::app
