/* The default file hooks of shapelib (SASetupDefaultHooks), which the copy
 * of shapelib inside GDAL's sources leaves to GDAL. Plain stdio. That copy
 * of shapelib skips a seek when it believes the position is already right;
 * the Windows C library then fails a write that follows a read (the first
 * record written after SHPOpen is lost), so every read and write seeks to
 * the current position first, as the C standard requires between them. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include "shapefil.h"

static SAFile HookOpen(const char* name, const char* access) {
  return (SAFile)fopen(name, access);
}

static SAOffset HookRead(void* p, SAOffset size, SAOffset nmemb, SAFile f) {
  fseek((FILE*)f, 0, SEEK_CUR);
  return (SAOffset)fread(p, (size_t)size, (size_t)nmemb, (FILE*)f);
}

static SAOffset HookWrite(void* p, SAOffset size, SAOffset nmemb, SAFile f) {
  fseek((FILE*)f, 0, SEEK_CUR);
  return (SAOffset)fwrite(p, (size_t)size, (size_t)nmemb, (FILE*)f);
}

static SAOffset HookSeek(SAFile f, SAOffset offset, int whence) {
#ifdef _WIN32
  return (SAOffset)_fseeki64((FILE*)f, (long long)offset, whence);
#else
  return (SAOffset)fseeko((FILE*)f, (off_t)offset, whence);
#endif
}

static SAOffset HookTell(SAFile f) {
#ifdef _WIN32
  return (SAOffset)_ftelli64((FILE*)f);
#else
  return (SAOffset)ftello((FILE*)f);
#endif
}

static int HookFlush(SAFile f) { return fflush((FILE*)f); }

static int HookClose(SAFile f) { return fclose((FILE*)f); }

static int HookRemove(const char* name) { return remove(name); }

static void HookError(const char* message) { fprintf(stderr, "%s\n", message); }

static double HookAtof(const char* text) { return atof(text); }

void SASetupDefaultHooks(SAHooks* hooks) {
  hooks->FOpen = HookOpen;
  hooks->FRead = HookRead;
  hooks->FWrite = HookWrite;
  hooks->FSeek = HookSeek;
  hooks->FTell = HookTell;
  hooks->FFlush = HookFlush;
  hooks->FClose = HookClose;
  hooks->Remove = HookRemove;
  hooks->Error = HookError;
  hooks->Atof = HookAtof;
}
