// The files that shapelib opens while it creates a layer, behind its I/O
// hooks. They keep the first failure with its errno and file, because
// shapelib reports some failures only through its error hook and its close
// functions return nothing.
#pragma once

#include <shapefil.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace varnolt {

class LayerFiles {
 public:
  LayerFiles();
  ~LayerFiles();
  LayerFiles(const LayerFiles&) = delete;
  LayerFiles& operator=(const LayerFiles&) = delete;

  // Hooks for SHPCreateLL/DBFCreateLL. Files opened through them belong to
  // this object, which must be the active one on the calling thread.
  SAHooks* hooks() { return &hooks_; }

  // Makes this object the one the hooks act on, for its lifetime.
  class Activation {
   public:
    explicit Activation(LayerFiles& files);
    ~Activation();
    Activation(const Activation&) = delete;
    Activation& operator=(const Activation&) = delete;

   private:
    LayerFiles* previous_;
  };

  // The first failure since creation: errno (0 if none) and the file.
  int firstError() const noexcept { return error_; }
  const std::string& firstErrorFile() const noexcept { return errorFile_; }
  // Records a failure of `file` with its errno.
  void noteFailure(int err, const std::string& file);
  // Records a failure that shapelib reported through its error hook only:
  // it has no errno and names no file.
  void noteLibraryFailure();

  struct HookFile;  // one file shapelib opened

 private:
  friend struct HookAccess;
  HookFile* open(const char* name, const char* access);
  void close(HookFile* file);

  SAHooks hooks_{};
  std::vector<std::unique_ptr<HookFile>> files_;
  int error_ = 0;
  std::string errorFile_;
};

}  // namespace varnolt
