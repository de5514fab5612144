// Another program saves over the chosen file by rename (its new file takes the name), or moves it
// away, just after the plugin opened it: the plugin must then neither truncate nor write the file
// that the name no longer shows, nor put its new file in the place of the other program's. The
// race is made certain by interposing fstat(2) in this test program: the first look at the chosen
// file, right after it is opened, runs the other program.

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_outcome.h"
#include "support/file_text.h"
#include "support/system_call_answer.h"
#include "support/temp_dir.h"
#include "webview/backend.h"
#include "webview/plugins/chosen_paths.h"
#include "webview/plugins/file_resources.h"

namespace {

// The file whose first fstat runs `on_first_look`, once, after the system answered.
struct Watch {
  dev_t device;
  ino_t inode;
  std::function<void()> on_first_look;
};
std::optional<Watch> watched;

}  // namespace

extern "C" int fstat(int fd, struct stat* status) noexcept {
  static const auto real =
      reinterpret_cast<int (*)(int, struct stat*)>(::dlsym(RTLD_NEXT, "fstat"));
  const int answer = real(fd, status);
  if (answer == 0 && watched && status->st_dev == watched->device &&
      status->st_ino == watched->inode) {
    const auto act = std::move(watched->on_first_look);
    watched.reset();
    act();
  }
  return answer;
}

namespace vorlan::webview::plugins {
namespace {

namespace fs = std::filesystem;

using testing_support::file_text;

std::map<std::string, std::string> folder_as_it_is(const fs::path& folder) {
  std::map<std::string, std::string> all;
  for (const auto& entry : fs::directory_iterator(folder)) {
    all[entry.path().filename()] = file_text(entry.path());
  }
  return all;
}

// All that the open descriptor `fd` holds, whatever name it has or lacks.
std::string held_text(int fd) {
  std::string text(4096, '\0');
  const ssize_t got = ::pread(fd, text.data(), text.size(), 0);
  text.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return text;
}

constexpr std::string_view kOld = "the report as it was";
constexpr std::string_view kNew = "the new report";
constexpr std::string_view kOthers = "the report another program saved";

// How the plugin saves the chosen file: "saved", or its refusal.
struct Road {
  std::string name;
  bool folder_takes_no_new_file;  // from the moment the chosen file is opened
  std::function<std::string(FileResources& files, const std::shared_ptr<Window>& window,
                            const std::string& path)>
      save;
};

// What another program does at the chosen name just after the plugin opened the file there.
struct OtherProgram {
  std::string name;
  std::function<void(const fs::path& file)> act;
  std::map<std::string, std::string> folder_after;
  std::string refusal;  // PATH stands for the quoted path
};

TEST(AChosenFileReplacedAfterItWasOpened, IsNeitherTruncatedNorWritten) {
  const auto write_file = [](FileResources& files, const std::shared_ptr<Window>& window,
                             const std::string& path) {
    const std::vector<std::uint8_t> bytes(kNew.begin(), kNew.end());
    auto written = files.write_file(window, path, bytes);
    return written ? std::string("saved") : written.error();
  };
  const std::vector<Road> roads{
      {"a whole write that replaces the file", false, write_file},
      {"a whole write in place (the folder takes no new file)", true, write_file},
      {"an open that truncates", false,
       [](FileResources& files, const std::shared_ptr<Window>& window, const std::string& path) {
         auto webview = std::make_shared<Webview>(window->label(), window, nullptr);
         auto id = files.open(webview, window, path, {.write = true, .truncate = true});
         if (!id) return id.error();
         const std::vector<std::uint8_t> bytes(kNew.begin(), kNew.end());
         auto written = files.write(webview, *id, bytes);
         auto closed = files.close(webview, *id);
         if (!written) return written.error();
         return closed ? std::string("saved") : closed.error();
       }},
  };
  const std::vector<OtherProgram> others{
      {"saves over it by rename",
       [](const fs::path& file) { fs::rename(file.parent_path() / ".report.csv.new", file); },
       {{"report.csv", std::string(kOthers)}},
       "PATH was replaced by another file while it was being saved; nothing was written"},
      {"moves it away",
       [](const fs::path& file) { fs::rename(file, file.parent_path() / "report.csv~"); },
       {{"report.csv~", std::string(kOld)}, {".report.csv.new", std::string(kOthers)}},
       "PATH was moved away or removed while it was being saved; nothing was written"},
  };
  for (const Road& road : roads) {
    for (const OtherProgram& other : others) {
      SCOPED_TRACE(road.name + ", when another program " + other.name);
      testing_support::TempDir scratch;
      const fs::path folder = scratch.path() / "docs";
      fs::create_directory(folder);
      const fs::path file = folder / "report.csv";
      std::ofstream(file) << kOld;
      std::ofstream(folder / ".report.csv.new") << kOthers;
      // The file the plugin opens, however it is named afterwards.
      const int opened = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(opened, 0);
      struct stat identity {};
      ASSERT_EQ(::stat(file.c_str(), &identity), 0);
      auto scope = std::make_shared<ChosenPaths>();
      auto window = std::make_shared<Window>("main", nullptr);
      ASSERT_TRUE(scope->add(window, file.string()).has_value());

      const std::string outcome = testing_support::outcome_in_child([&] {
        // Once the chosen file is open, the other program runs; then, for the road in place, the
        // folder takes no new file, as a read-only one for a user who is not root.
        bool ran = false;
        watched = Watch{identity.st_dev, identity.st_ino, [&] {
                          other.act(file);
                          ran = !road.folder_takes_no_new_file ||
                                testing_support::make_system_call_answer(
                                    __NR_openat, testing_support::descriptor_of(folder), EACCES);
                        }};
        FileResources files(scope);
        const std::string saved = road.save(files, window, file.string());
        return ran ? saved : "the other program did not run: " + saved;
      });

      std::string refusal = other.refusal;
      refusal.replace(refusal.find("PATH"), 4, "\"" + file.string() + "\"");
      EXPECT_EQ(outcome, refusal);
      EXPECT_EQ(held_text(opened), kOld) << "the file no longer at the chosen name was changed";
      EXPECT_EQ(folder_as_it_is(folder), other.folder_after);
      ::close(opened);
    }
  }
}

}  // namespace
}  // namespace vorlan::webview::plugins
