// The import as the page reaches it: one call starts it, the page then
// follows its state; a page opened later finds it the same way.
#include "app/backend.h"
#include "app/bindings.h"

namespace ozmir::app {

void bindImport(bridge::Registry& r, Backend& b) {
  imports::Imports& imports = b.imports;
  r.bind("Import", "Start", [&imports](imports::ImportPlan plan) -> Result<nlohmann::json> {
    return nlohmann::json(OZ_TRY(imports.start(std::move(plan))));
  });
  r.bind("Import", "State", [&imports]() { return nlohmann::json(imports.state()); });
  r.bind("Import", "Answer", [&imports](int64_t id, bool goOn) { return imports.answer(id, goOn); });
}

}  // namespace ozmir::app
