// intro-pack: builds an intro's image file from its sources, or writes an
// image's sources back.
//
//   intro-pack MANIFEST IMAGE [--blocks DIR]
//   intro-pack --check MANIFEST
//   intro-pack --unpack IMAGE DIR
//   intro-pack --help | --version
//
// Exit status 0 when done, 1 for sources or an image that break a rule, or
// files that cannot be written (nothing is written then), 2 for a wrong
// command line.
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "intro/data/image_file.h"
#include "intro/data/pack/pack.h"
#include "pc/host/safe_files.h"
#include "pc/host/utf8.h"

namespace {

namespace fs = std::filesystem;
using intro::pack::OutputFile;

constexpr char kUsage[] =
    "usage: intro-pack MANIFEST IMAGE [--blocks DIR]\n"
    "       intro-pack --check MANIFEST\n"
    "       intro-pack --unpack IMAGE DIR\n";

int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

int Help() {
  std::fputs(kUsage, stdout);
  std::fputs(
      "Builds an intro's data image from its sources (a TOML manifest, PNG\n"
      "picture and font sheet, palette or truecolour, UTF-8 scroll text and end\n"
      "screen), checking every limit the player relies on; intro IMAGE plays\n"
      "it. --blocks also writes the image's three blocks into DIR; --check\n"
      "checks the sources and writes nothing; --unpack writes sources that pack\n"
      "to the same bytes again. Warnings (a scroll speed that leaves gaps, say)\n"
      "go to standard error; the image is written. Only regular files are read\n"
      "or replaced, each written whole or not at all.\n"
      "Exit status: 0 done, 1 a source or image breaks a rule or a file cannot be\n"
      "written (nothing is written then), 2 a wrong command line.\n",
      stdout);
  return 0;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "intro-pack: %s\n", pc::Printable(why).c_str());
  return 1;
}

// A file this run read, known by device and inode: an output must not be
// it, under whatever name.
struct ReadFile {
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;
};

bool SameFile(const struct stat& st, const ReadFile& file) {
  return st.st_dev == file.device && st.st_ino == file.inode;
}

// The file among `read` that writing `path` would replace: the one of that
// name, or the one a symbolic link of that name leads to.
const ReadFile* Replaces(const std::string& path, const std::vector<ReadFile>& read) {
  struct stat named {
  }, led{};
  const bool haveNamed = lstat(path.c_str(), &named) == 0;
  const bool haveLed = stat(path.c_str(), &led) == 0;
  for (const ReadFile& file : read) {
    if ((haveNamed && SameFile(named, file)) || (haveLed && SameFile(led, file))) return &file;
  }
  return nullptr;
}

// Reads sources as regular files only (never waiting on a FIFO), and
// notes each one it read.
class SourceFiles {
 public:
  bool Read(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error) {
    if (!pc::ReadRegularFile(path, maxBytes, bytes, error)) return false;
    ReadFile file{path};
    struct stat st {};
    if (stat(path.c_str(), &st) == 0) {
      file.device = st.st_dev;
      file.inode = st.st_ino;
      files_.push_back(file);
    }
    return true;
  }
  intro::pack::SourceReader Reader() {
    return [this](const std::string& path, size_t maxBytes, std::string& bytes,
                  std::string& error) { return Read(path, maxBytes, bytes, error); };
  }
  const std::vector<ReadFile>& files() const { return files_; }

 private:
  std::vector<ReadFile> files_;
};

struct Output {
  std::string path;
  const std::vector<uint8_t>* bytes;
};

// How a refusal names the read file an output would replace.
using WhatRead = std::function<std::string(const ReadFile& file, const std::string& output)>;

// Why `output` must not be written: it is no regular file, or it is one of
// the files this run read. `whatRead` says how a message names them.
bool CheckOutput(const std::string& output, const std::vector<ReadFile>& read,
                 const WhatRead& whatRead, std::string& why) {
  if (!pc::CheckReplaceable(output, why)) return false;
  if (const ReadFile* file = Replaces(output, read)) {
    why = output + ": " + whatRead(*file, output);
    return false;
  }
  return true;
}

// Writes every output or none: the folders they go in are made first, each
// file is staged beside its place and all are renamed into place once all
// are written. Folders made for a run that failed are removed again.
bool WriteAllOrNothing(const std::vector<Output>& outputs, const std::vector<ReadFile>& read,
                       const WhatRead& whatRead, std::string& why) {
  // Outputs whose folder is there already are looked at before anything is made.
  std::error_code ec;
  for (const Output& out : outputs) {
    if (fs::is_directory(fs::path(out.path).parent_path(), ec) &&
        !CheckOutput(out.path, read, whatRead, why)) {
      return false;
    }
  }
  std::vector<fs::path> made;
  auto removeMade = [&] {
    for (auto it = made.rbegin(); it != made.rend(); ++it) fs::remove(*it, ec);
  };
  for (const Output& out : outputs) {
    fs::path folder = fs::path(out.path).parent_path();
    if (folder.empty() || fs::is_directory(folder, ec)) continue;
    std::vector<fs::path> missing;
    for (fs::path p = folder; !p.empty() && !fs::exists(fs::symlink_status(p, ec));
         p = p.parent_path()) {
      missing.push_back(p);
      if (p == p.parent_path()) break;
    }
    fs::create_directories(folder, ec);
    if (ec) {
      why = "cannot make the folder " + folder.string() + ": " + ec.message();
      removeMade();
      return false;
    }
    made.insert(made.end(), missing.rbegin(), missing.rend());
  }
  bool ok = true;
  {
    pc::StagedFiles staged;
    for (const Output& out : outputs) {
      ok = CheckOutput(out.path, read, whatRead, why) && staged.Stage(out.path, *out.bytes, why);
      if (!ok) break;
    }
    ok = ok && staged.Commit(why);
  }
  if (!ok) removeMade();
  return ok;
}

std::string Joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : (fs::path(folder) / name).string();
}

int Pack(const std::string& manifest, const std::string* imagePath, const std::string& blocks) {
  SourceFiles sources;
  std::vector<uint8_t> image;
  try {
    std::vector<std::string> warnings;
    image = intro::pack::PackIntro(manifest, sources.Reader(), warnings);
    for (const std::string& w : warnings)
      std::fprintf(stderr, "intro-pack: warning: %s\n", pc::Printable(w).c_str());
  } catch (const intro::pack::SourceError& e) {
    return Refuse(e.what());
  }
  if (!imagePath) return 0;
  const fs::path target(*imagePath);
  std::error_code ec;
  if (target.filename().empty() || fs::is_directory(target, ec)) {
    return Refuse(*imagePath + ": is a folder; name the image file to write");
  }
  std::string why;
  if (!pc::CheckReplaceable(*imagePath, why)) {
    return Refuse(why + " (--check MANIFEST checks the sources without writing)");
  }
  const std::vector<OutputFile> blockFiles =
      blocks.empty() ? std::vector<OutputFile>() : intro::pack::ImageBlocks(image);
  std::vector<Output> outputs{{*imagePath, &image}};
  for (const OutputFile& file : blockFiles)
    outputs.push_back({Joined(blocks, file.name), &file.bytes});
  // The manifest is the first file read.
  const std::vector<ReadFile>& read = sources.files();
  auto whatRead = [&](const ReadFile& file, const std::string& output) {
    if (&file == &read.front()) return std::string("is the manifest; name another file to write");
    if (file.path == output)
      return std::string("is a source the manifest names; name another file to write");
    return "is " + file.path + ", which the manifest names; name another file to write";
  };
  if (!WriteAllOrNothing(outputs, sources.files(), whatRead, why)) return Refuse(why);
  return 0;
}

int Unpack(const std::string& imagePath, const std::string& dir) {
  std::string why;
  const auto image = intro::data::LoadImageFile(imagePath, why);
  if (!image) return Refuse(why);
  std::vector<OutputFile> files;
  try {
    files = intro::pack::UnpackIntro(*image);
  } catch (const intro::pack::SourceError& e) {
    return Refuse(imagePath + ": " + e.what());
  }
  std::vector<ReadFile> read{{imagePath}};
  struct stat st {};
  if (stat(imagePath.c_str(), &st) == 0) {
    read[0].device = st.st_dev;
    read[0].inode = st.st_ino;
  }
  std::vector<Output> outputs;
  for (const OutputFile& file : files) outputs.push_back({Joined(dir, file.name), &file.bytes});
  auto whatRead = [](const ReadFile&, const std::string&) {
    return std::string("is the image being unpacked; name another folder to write");
  };
  if (!WriteAllOrNothing(outputs, read, whatRead, why)) return Refuse(why);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file size limit a write fails with EFBIG, which says which file
  // could not be written, instead of a signal that ends us with the
  // temporary left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Help();
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs("intro-pack (" INTRO_PACK_PACKAGE ") " INTRO_PACK_VERSION "\n", stdout);
    return 0;
  }
  if (args.size() == 3 && args[0] == "--unpack") return Unpack(args[1], args[2]);
  if (args.size() == 2 && args[0] == "--check" && !args[1].starts_with("-"))
    return Pack(args[1], nullptr, "");
  std::string blocks;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--blocks" && i + 1 < args.size()) {
      blocks = args[i + 1];
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
      break;
    }
  }
  if (args.size() != 2 || args[0].starts_with("-") || args[1].starts_with("-")) return Usage();
  return Pack(args[0], &args[1], blocks);
}
