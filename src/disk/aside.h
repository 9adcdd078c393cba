// Moving a file out of the way under a free name beside it, so that a file
// the program must not replace is kept rather than lost.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kr {

// Renames `path` to the first free one of "<path><suffix>",
// "<path><suffix>.1", "<path><suffix>.2", ... and returns that name. Nothing
// is ever replaced: a name that is taken, even at the very moment of the
// rename, is passed over. None when `path` cannot be renamed (`why`, when
// given, then says why in the system's words); it stays where it was.
std::optional<std::string> moveAside(std::string_view path, std::string_view suffix,
                                     std::string* why = nullptr);

// Renames `from` back to `to` unless `to` is taken; false when it is not
// done.
bool moveBack(std::string_view from, std::string_view to);

}  // namespace kr
