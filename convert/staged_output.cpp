#include "staged_output.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <random>
#include <utility>

#include "errors.h"
#include "sibling_name.h"

namespace varnolt {

namespace {

std::string RandomSuffix() {
  std::random_device rd;
  const auto value = (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
                     static_cast<unsigned long long>(::getpid());
  std::array<char, 17> buf{};
  std::snprintf(buf.data(), buf.size(), "%016llx", value);
  return buf.data();
}

}  // namespace

StagedOutput::StagedOutput(const std::string& outputName,
                           std::vector<FileId> inputs)
    : outputName_(outputName),
      inputs_(std::move(inputs)),
      stem_(SiblingFileName(outputName, "") + ".~tmp" + RandomSuffix()) {}

StagedOutput::~StagedOutput() {
  if (committed_) return;
  for (const auto& s : staged_) RemoveFile(s.temp);
  for (const auto& s : scrap_) RemoveFile(s.temp);
}

std::string StagedOutput::finalName(std::string_view ext) const {
  return SiblingFileName(outputName_, ext);
}

void StagedOutput::checkNotInput(const std::string& name) const {
  if (inputs_.empty()) return;
  const auto id = FileIdOf(name);
  if (id && std::find(inputs_.begin(), inputs_.end(), *id) != inputs_.end()) {
    throw SameFileError(name);
  }
}

void StagedOutput::checkReplaceable(const std::string& name) {
  if (const int err = CheckReplaceable(name)) {
    throw IoError::fromSystemError(err, name);
  }
}

std::string StagedOutput::stage(std::string_view ext) {
  checkNotInput(finalName(ext));
  checkReplaceable(finalName(ext));
  const auto earlier =
      std::find_if(staged_.begin(), staged_.end(),
                   [ext](const Staged& s) { return s.ext == ext; });
  if (earlier == staged_.end()) {
    staged_.push_back({std::string(ext), stem_ + std::string(ext)});
    return staged_.back().temp;
  }
  scrap_.push_back(*earlier);
  earlier->temp = stem_ + "-" + std::to_string(++restaged_) + std::string(ext);
  return earlier->temp;
}

std::string StagedOutput::sideFile(std::string_view ext) const {
  std::string name = finalName(ext);
  checkNotInput(name);
  return name;
}

std::string StagedOutput::displayName(const std::string& written) const {
  for (const auto* list : {&staged_, &scrap_}) {
    for (const auto& s : *list) {
      if (s.temp == written) return finalName(s.ext);
    }
  }
  return written;
}

void StagedOutput::writeSmallFile(std::string_view ext,
                                  std::string_view content) {
  const std::string name = stage(ext);
  auto fail = [&](int err) {
    throw IoError::fromSystemError(err, finalName(ext));
  };
  int err = 0;
  File file = File::Open(name, File::Access::Create, err);
  if (err != 0) fail(err);
  if ((err = file.writeAt(content.data(), content.size(), 0)) != 0) fail(err);
  if ((err = file.close()) != 0) fail(err);
}

void StagedOutput::discard(std::string_view ext) {
  discarded_.emplace_back(ext);
}

void StagedOutput::commit() {
  // All or nothing: every earlier file of the layer is first moved aside,
  // so that one that cannot be replaced (on Windows, a file another program
  // holds open) stops the commit before any file changed. Then the new
  // files move in; a failure on the way moves everything back.
  struct Move {
    std::string from;
    std::string to;
  };
  std::vector<Move> done;
  auto fail = [&](int err, const std::string& name) {
    for (std::size_t i = done.size(); i-- > 0;) {
      RenameOver(done[i].to, done[i].from);
    }
    throw IoError::fromSystemError(err, name);
  };
  std::vector<std::string> exts;
  for (std::size_t i = staged_.size(); i-- > 0;) exts.push_back(staged_[i].ext);
  exts.insert(exts.end(), discarded_.begin(), discarded_.end());
  // A file the user may not write to (on Windows: marked read-only) is
  // not replaced behind their back.
  for (const auto& ext : exts) checkReplaceable(finalName(ext));
  std::vector<std::string> asides;
  for (const auto& ext : exts) {
    const std::string name = finalName(ext);
    const std::string aside = stem_ + "-old" + ext;
    const int err = RenameOver(name, aside);
    if (err == kErrorNotFound) continue;
    if (err != 0) fail(err, name);
    done.push_back({name, aside});
    asides.push_back(aside);
  }
  // The file staged first (a layer's .shp) appears last, when the layer is
  // whole.
  for (std::size_t i = staged_.size(); i-- > 0;) {
    const Staged& s = staged_[i];
    const std::string name = finalName(s.ext);
    if (const int err = RenameOver(s.temp, name)) fail(err, name);
    done.push_back({s.temp, name});
  }
  committed_ = true;
  for (const auto& aside : asides) RemoveFile(aside);
  for (const auto& s : scrap_) RemoveFile(s.temp);
}

}  // namespace varnolt
