#pragma once

// A folder of this user's own, that no other local user can put something else in place of: where
// the shell points what must see nothing but what it put there itself.

#include <filesystem>
#include <string_view>

namespace vorlan::webview::gtk {

// Whether `path` is a folder itself (a link to one is not), owned by this process's user and
// writable by no one else. The name is looked at without following a link.
bool is_private_folder(const std::filesystem::path& path);

// `kept` while it is still a private folder. Otherwise a new empty one (mode 0700, under a new
// random name "<prefix>XXXXXX") in `own_parent` when that is private, so that no one else can make
// a name in it (the user's runtime folder), or else in `shared_parent` (the system's temporary
// folder, where the new name is made exclusively); an empty path when none can be made. Whatever
// stands at the name of `kept` instead (a link, a file, a folder of another user's or one that
// others may write) is left alone and not used.
std::filesystem::path private_folder(const std::filesystem::path& kept,
                                     const std::filesystem::path& own_parent,
                                     const std::filesystem::path& shared_parent,
                                     std::string_view prefix);

}  // namespace vorlan::webview::gtk
