#include "support/standin.h"

#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace fs = std::filesystem;

namespace morvi::test {
namespace {

// Folder layout (the folder itself is first on PATH):
//   <name>                   the stand-in scripts
//   .output/<name>           what a stand-in prints
//   .calls/<name>/<n>/fds    ls -l of the descriptors it was started with
//   .calls/<name>/<n>/argv   argv of the n-th call, each argument ended by a NUL byte
//   .calls/<name>/<n>/input  what it read on stdin
//   .hidden/<name>           a command taken off PATH
//   .shadow/<k>/<i>/         PATH folder i without the hidden commands, as symlinks

std::string quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) {
    if (c == '\'') {
      q += "'\\''";
    } else {
      q += c;
    }
  }
  return q + "'";
}

void check_name(const std::string& name) {
  if (name.empty() || name[0] == '.' || name.find('/') != std::string::npos) {
    throw std::invalid_argument("not a command name: " + name);
  }
}

// Written under another name and renamed into place, so that no child started meanwhile
// by another thread runs half of it; write_file's descriptor closes on exec, so none holds
// the script open for writing either (exec would fail with ETXTBSY).
void write_executable(const std::string& path, const std::string& text) {
  std::string temporary = path + ".new";
  write_file(temporary, text);
  fs::permissions(temporary, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                  fs::perm_options::add);
  fs::rename(temporary, path);
}

std::string script(const std::string& folder, const std::string& name, int exit_status) {
  // Absolute paths only: PATH may have had any command taken off it.
  return "#!/bin/sh\n"
         "calls=" +
         quoted(folder + "/.calls/" + name) +
         "\n"
         "n=0\n"
         "until /bin/mkdir \"$calls/$n\" 2>/dev/null; do\n"
         "  [ -e \"$calls/$n\" ] || exit 125\n"
         "  n=$((n + 1))\n"
         "done\n"
         // Before argv: a record with its argv holds its descriptors too.
         "/bin/ls -l /proc/self/fd > \"$calls/$n/fds\" 2>/dev/null\n"
         "printf '%s\\0' " +
         quoted(name) +
         " \"$@\" > \"$calls/$n/argv\"\n"
         "/bin/cat > \"$calls/$n/input\"\n"
         "/bin/cat " +
         quoted(folder + "/.output/" + name) +
         "\n"
         "exit " +
         std::to_string(exit_status) + "\n";
}

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

// ls -l lines "... 3 -> /path"; the listing's own folder (/proc/<pid>/fd) is left out.
std::map<int, std::string> descriptors_in(const std::string& listing) {
  std::map<int, std::string> held;
  for (const std::string& line : split(listing, '\n')) {
    const size_t arrow = line.find(" -> ");
    if (arrow == std::string::npos) continue;
    const size_t space = line.rfind(' ', arrow - 1);
    const int fd = std::stoi(line.substr(space + 1, arrow - space - 1));
    const std::string target = line.substr(arrow + 4);
    const bool listing_folder = target.starts_with("/proc/") && target.ends_with("/fd");
    if (fd > 2 && !listing_folder) held[fd] = target;
  }
  return held;
}

void set_path(const std::string& path) {
  if (::setenv("PATH", path.c_str(), 1) != 0) {
    throw std::system_error(errno, std::generic_category(), "setenv PATH");
  }
}

}  // namespace

Standins::Standins() {
  if (const char* path = ::getenv("PATH")) old_path_ = path;
  for (const char* sub : {".output", ".calls", ".hidden", ".shadow"}) {
    fs::create_directory(dir_.file(sub));
  }
  set_path(old_path_.empty() ? dir_.path() : dir_.path() + ":" + old_path_);
}

Standins::~Standins() {
  if (old_path_.empty()) {
    ::unsetenv("PATH");
  } else {
    ::setenv("PATH", old_path_.c_str(), 1);
  }
}

void Standins::add(const std::string& name, int exit_status, const std::string& output) {
  check_name(name);
  fs::create_directories(dir_.file(".calls/" + name));
  write_file(dir_.file(".output/" + name), output);
  write_executable(dir_.file(name), script(dir_.path(), name, exit_status));
}

void Standins::hide(const std::string& name) {
  check_name(name);
  fs::remove(dir_.file(name));
  write_file(dir_.file(".hidden/" + name), "");

  std::set<std::string> hidden;
  for (const auto& entry : fs::directory_iterator(dir_.file(".hidden"))) {
    hidden.insert(entry.path().filename().string());
  }
  auto holds_hidden = [&](const fs::path& folder) {
    std::error_code error;
    for (const std::string& h : hidden) {
      if (fs::exists(fs::symlink_status(folder / h, error))) return true;
    }
    return false;
  };

  // Each PATH folder that holds a hidden command is replaced by a folder of symlinks to
  // everything else in it.
  std::string shadow = dir_.file(
      ".shadow/" + std::to_string(std::distance(fs::directory_iterator(dir_.file(".shadow")),
                                                fs::directory_iterator())));
  fs::create_directory(shadow);
  std::string path = dir_.path();
  std::vector<std::string> folders;
  if (!old_path_.empty()) folders = split(old_path_, ':');
  for (size_t i = 0; i < folders.size(); ++i) {
    std::string folder = folders[i].empty() ? "." : folders[i];
    if (holds_hidden(folder)) {
      std::string copy = shadow + "/" + std::to_string(i);
      fs::create_directory(copy);
      std::error_code error;
      for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string entry_name = entry.path().filename().string();
        if (hidden.count(entry_name) == 0) {
          fs::create_symlink(fs::absolute(entry.path()), copy + "/" + entry_name);
        }
      }
      folder = copy;
    }
    path += ":" + folder;
  }
  set_path(path);
}

std::vector<Standins::Call> Standins::calls(const std::string& name) const {
  check_name(name);
  std::vector<Call> calls;
  for (int n = 0;; ++n) {
    std::string record = dir_.file(".calls/" + name + "/" + std::to_string(n));
    if (!fs::exists(record)) return calls;
    Call call;
    std::string argv = fs::exists(record + "/argv") ? read_file(record + "/argv") : "";
    if (!argv.empty() && argv.back() == '\0') argv.pop_back();
    if (!argv.empty()) call.argv = split(argv, '\0');
    if (fs::exists(record + "/input")) call.input = read_file(record + "/input");
    if (fs::exists(record + "/fds")) call.descriptors = descriptors_in(read_file(record + "/fds"));
    calls.push_back(std::move(call));
  }
}

}  // namespace morvi::test
