#include "webview/gtk/place_file.h"

#include <fcntl.h>
#include <glib.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <functional>
#include <span>
#include <string_view>
#include <utility>

#include "system/file_descriptor.h"
#include "system/file_identity.h"
#include "system/os_error.h"
#include "system/utf8_prefix.h"
#include "system/write_all.h"
#include "webview/sibling_file.h"

namespace vorlan::webview::gtk {
namespace {

using system::FileDescriptor;

std::unexpected<std::string> failure(std::string_view action, int error) {
  return std::unexpected(system::os_error_text(action, error));
}

// `name` as what comes before its extension and the extension: from its last '.' (not a leading
// one), or from the '.tar' before that ("archive.tar.gz"), for a name cut to `max_bytes`; an
// extension of more than half of that is taken for part of the name. A name that ends in a lone
// '.' has no extension, and that '.' belongs to neither part: "report (1)" is its first copy.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name,
                                                              std::size_t max_bytes) {
  std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || name.size() - dot > max_bytes / 2) {
    return {name, {}};
  }
  if (dot + 1 == name.size()) return {name.substr(0, dot), {}};
  const std::string_view before = name.substr(0, dot);
  constexpr std::string_view kTar = ".tar";
  if (before.size() > kTar.size() &&
      g_ascii_strcasecmp(std::string(before.substr(before.size() - kTar.size())).c_str(),
                         kTar.data()) == 0 &&
      name.size() - (dot - kTar.size()) <= max_bytes / 2) {
    dot -= kTar.size();
  }
  return {name.substr(0, dot), name.substr(dot)};
}

// How much one step of a copy takes at most: a copy asked to stop stops within one.
constexpr std::size_t kCopyStepBytes = 16 << 20;

std::expected<void, std::string> copy_all(int from, int to, const PlaceRules& rules) {
  const auto stopped = [&] { return rules.stopped && rules.stopped(); };
  for (;;) {
    if (stopped()) return failure("copying the download", ECANCELED);
    const ssize_t copied = ::copy_file_range(from, nullptr, to, nullptr, kCopyStepBytes, 0);
    if (copied == 0) return {};
    if (copied > 0) continue;
    if (errno == EINTR) continue;
    if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
      return failure("copying the download", errno);
    }
    break;  // this pair of file systems copies by reading and writing
  }
  std::array<std::byte, 1 << 16> buffer{};
  for (;;) {
    if (stopped()) return failure("copying the download", ECANCELED);
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      if (errno == EINTR) continue;
      return failure("reading the download", errno);
    }
    const auto put = system::write_all(to, std::span(buffer).first(static_cast<std::size_t>(got)));
    if (!put)
      return std::unexpected(system::write_stopped_text("writing the download", put.error()));
  }
}

// The errno of one try to give the file a name in its target's folder; 0 once it has it.
using NameTry = std::function<int(const std::string& name)>;

// How many numbered names beside a taken one are tried before the placing gives up.
constexpr int kNumberedNames = 10'000;

// Gives the file the first free name of free_file_name after `name` that no other download holds:
// `keep` never replaces.
std::expected<std::string, int> take_free_name(const std::string& name, const PlaceRules& rules,
                                               const NameTry& keep) {
  for (int number = 1; number <= kNumberedNames; ++number) {
    std::string candidate = free_file_name(name, number);
    if (rules.held && rules.held(candidate)) continue;
    const int error = keep(candidate);
    if (error == 0) return candidate;
    if (error != EEXIST) return std::unexpected(error);
  }
  return std::unexpected(EEXIST);
}

// Gives the file `name` in `folder`: by `replace` while the name leads to a file that the user
// agreed to replace, by `keep` while nothing stands there; else a free name by `keep`.
std::expected<std::string, int> take_name(int folder, const std::string& name,
                                          const PlaceRules& rules, const NameTry& replace,
                                          const NameTry& keep) {
  const auto there = system::file_identity_at(folder, name.c_str());
  if (!there && there.error() != ENOENT) return std::unexpected(there.error());
  if (there && rules.agreed && rules.agreed(*there)) {
    // Looked at just before: only that file is replaced, not one that took the name since.
    const int error = replace(name);
    if (error == 0) return name;
    if (error != EISDIR) return std::unexpected(error);
  } else if (!there) {
    const int error = keep(name);
    if (error == 0) return name;
    if (error != EEXIST) return std::unexpected(error);
  }
  return take_free_name(name, rules, keep);
}

int error_of(int result) { return result == 0 ? 0 : errno; }

// The copy for a target on another file system: a new file beside the target, renamed over it or
// renamed to a free name without replacing what may have come to stand there meanwhile.
std::expected<std::string, std::string> copy_over(int source, int folder, const std::string& name,
                                                  const PlaceRules& rules) {
  auto copy = SiblingFile::create(folder, "-download", 0666);
  if (!copy) return failure("creating the file", copy.error());
  if (auto written = copy_all(source, copy->fd(), rules); !written) {
    return std::unexpected(written.error());
  }
  if (::fsync(copy->fd()) != 0) return failure("syncing the file", errno);
  const auto copied = system::file_identity_of(copy->fd());
  if (!copied) return failure("reading the file", copied.error());
  if (rules.naming) rules.naming(*copied);
  auto taken = take_name(
      folder, name, rules,
      [&](const std::string& candidate) {
        auto renamed = copy->take_name(candidate);
        return renamed ? 0 : renamed.error();
      },
      [&](const std::string& candidate) {
        auto renamed = copy->take_free_name(candidate);
        return renamed ? 0 : renamed.error();
      });
  if (!taken) return failure("naming the file", taken.error());
  return *taken;
}

}  // namespace

std::expected<std::filesystem::path, std::string> place_file(const std::filesystem::path& source,
                                                             const std::filesystem::path& target,
                                                             const PlaceRules& rules) {
  const FileDescriptor file(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) return failure("opening the download", errno);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) return failure("reading the download", errno);
  if (!S_ISREG(status.st_mode)) return failure("opening the download", EINVAL);
  const std::filesystem::path parent = target.parent_path().empty() ? "." : target.parent_path();
  const FileDescriptor folder(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return failure("opening the folder", errno);
  const std::string name = target.filename().string();

  if (::fsync(file.get()) != 0) return failure("syncing the file", errno);
  if (rules.naming) rules.naming(system::identity_of(status));
  auto renamed = take_name(
      folder.get(), name, rules,
      [&](const std::string& candidate) {
        return error_of(::renameat(AT_FDCWD, source.c_str(), folder.get(), candidate.c_str()));
      },
      [&](const std::string& candidate) {
        auto renamed =
            rename_without_replacing(AT_FDCWD, source.c_str(), folder.get(), candidate.c_str());
        return renamed ? 0 : renamed.error();
      });
  std::expected<std::string, std::string> placed;
  if (renamed) {
    placed = *renamed;
  } else if (renamed.error() == EXDEV) {
    placed = copy_over(file.get(), folder.get(), name, rules);
  } else {
    placed = failure("renaming the file", renamed.error());
  }
  if (!placed) return std::unexpected(placed.error());
  if (::fsync(folder.get()) != 0) return failure("syncing the folder", errno);
  return parent / *placed;
}

std::string fit_file_name(std::string_view name, std::size_t max_bytes) {
  if (name.size() <= max_bytes) return std::string(name);
  const auto [stem, extension] = split_extension(name, max_bytes);
  return std::string(system::utf8_prefix(stem, max_bytes - extension.size())) +
         std::string(extension);
}

std::expected<Placed, std::string> place_or_keep(const std::filesystem::path& source,
                                                 const std::filesystem::path& target,
                                                 const PlaceRules& rules,
                                                 const std::filesystem::path& keep_folder,
                                                 const PlaceRules& keep_rules) {
  auto placed = place_file(source, target, rules);
  if (placed) return Placed{.path = std::move(*placed)};
  if ((rules.stopped && rules.stopped()) || keep_folder.empty() ||
      keep_folder.lexically_normal() == target.parent_path().lexically_normal()) {
    return std::unexpected(std::move(placed.error()));
  }
  PlaceRules keeping = keep_rules;
  keeping.agreed = nullptr;  // the user agreed to nothing there
  auto kept = place_file(source, keep_folder / target.filename(), keeping);
  if (!kept) {
    return std::unexpected(placed.error() + "; nor could it be kept in \"" + keep_folder.string() +
                           "\": " + kept.error());
  }
  return Placed{.path = std::move(*kept), .refused = std::move(placed.error())};
}

std::string free_file_name(std::string_view name, int number) {
  if (number == 0) return fit_file_name(name);
  const auto [stem, extension] = split_extension(name, kFileNameMaxBytes);
  const std::string suffix = " (" + std::to_string(number) + ")" + std::string(extension);
  return std::string(system::utf8_prefix(stem, kFileNameMaxBytes - suffix.size())) + suffix;
}

}  // namespace vorlan::webview::gtk
