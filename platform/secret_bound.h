#pragma once

#include <chrono>

namespace cliptidy {

// How long a tidied text that carries a privacy mark stays on the clipboard: the password
// manager's own clear, which the tidy's write defeats (it clears only what it copied itself), is
// done by this program instead, unless another program has copied since. KeePassXC's default,
// the shortest in common use.
inline constexpr std::chrono::seconds secret_lifetime{10};

}  // namespace cliptidy
