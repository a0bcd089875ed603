#pragma once
// The bound methods a front-end source calls through the bridge.
#include <string>
#include <string_view>
#include <vector>

namespace ozmir::test {

// Every call('Object', 'Method', ...) of the text (with or without a type
// argument, over several lines), as "Object.Method", sorted, without
// repeats. Calls in comments do not count, nor methods named `call` of other
// objects (fn.call(...)).
std::vector<std::string> calledMethods(std::string_view source);

}  // namespace ozmir::test
