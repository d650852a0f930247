#include "staged_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <random>

#include "errors.h"
#include "file_io.h"
#include "sibling_name.h"

namespace varnolt {

namespace {

// Every extension a layer writes under a temporary name; "-wide.dbf" is
// the table rewritten with a wider record number.
constexpr std::array<std::string_view, 6> kTempExts{
    ".shp", ".shx", ".dbf", "-wide.dbf", ".cpg", ".prj"};

std::string RandomSuffix() {
  std::random_device rd;
  const auto value = (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
                     static_cast<unsigned long long>(::getpid());
  std::array<char, 17> buf{};
  std::snprintf(buf.data(), buf.size(), "%016llx", value);
  return buf.data();
}

}  // namespace

StagedOutput::StagedOutput(const std::string& outputName)
    : outputName_(outputName),
      tempBase_(SiblingFileName(outputName, "") + ".~tmp" + RandomSuffix()) {}

StagedOutput::~StagedOutput() {
  if (committed_) return;
  for (auto ext : kTempExts) {
    const std::string name = tempBase_ + std::string(ext);
    ::unlink(name.c_str());
  }
}

std::string StagedOutput::finalName(std::string_view ext) const {
  return SiblingFileName(outputName_, ext);
}

std::string StagedOutput::displayName(const std::string& written) const {
  if (written.compare(0, tempBase_.size(), tempBase_) == 0) {
    std::string ext = written.substr(tempBase_.size());
    if (ext == "-wide.dbf") ext = ".dbf";
    return finalName(ext);
  }
  return written;
}

void StagedOutput::checkNotSameFile(int fd) const {
  struct stat in {};
  if (::fstat(fd, &in) != 0) return;
  for (const char* ext : {".shp", ".shx", ".dbf", ".cpg", ".prj", ".err"}) {
    const std::string name = finalName(ext);
    struct stat out {};
    if (::stat(name.c_str(), &out) == 0 && out.st_dev == in.st_dev &&
        out.st_ino == in.st_ino) {
      throw SameFileError(name);
    }
  }
}

void StagedOutput::writeSmallFile(std::string_view ext,
                                  std::string_view content) {
  const std::string name = tempBase_ + std::string(ext);
  auto fail = [&](int err) { throw IoError::fromErrno(err, finalName(ext)); };
  const int fd =
      ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail(errno);
  if (const int err = WriteAllAt(fd, content.data(), content.size(), 0)) {
    ::close(fd);
    fail(err);
  }
  if (::close(fd) != 0) fail(errno);
}

void StagedOutput::commit(const std::vector<std::string>& exts,
                          const std::vector<std::string>& staleExts) {
  for (const auto& ext : exts) {
    const std::string from = tempBase_ + ext;
    const std::string to = finalName(ext);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      throw IoError::fromErrno(errno, to);
    }
  }
  for (const auto& ext : staleExts) {
    const std::string name = finalName(ext);
    if (::unlink(name.c_str()) != 0 && errno != ENOENT) {
      throw IoError::fromErrno(errno, name);
    }
  }
  committed_ = true;
}

}  // namespace varnolt
