// intro-pack: builds an intro's image file from its sources, or writes an
// image's sources back.
//
//   intro-pack MANIFEST IMAGE [--blocks DIR]
//   intro-pack --unpack IMAGE DIR
//
// Exit status 0 when done, 1 for sources or an image that break a rule
// (nothing is written then), 2 for a wrong command line.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "intro/data/image.h"
#include "intro/data/pack/pack.h"

namespace {

namespace fs = std::filesystem;
using intro::pack::OutputFile;

int Usage() {
  std::fprintf(stderr,
               "usage: intro-pack MANIFEST IMAGE [--blocks DIR]\n"
               "       intro-pack --unpack IMAGE DIR\n");
  return 2;
}

int Refuse(const std::string& why) {
  std::fprintf(stderr, "intro-pack: %s\n", why.c_str());
  return 1;
}

// Writes each file beside its final name first and renames it into place,
// so a failed write leaves no half file behind.
bool WriteFiles(const fs::path& dir, const std::vector<OutputFile>& files, std::string& why) {
  std::error_code ec;
  if (!dir.empty()) fs::create_directories(dir, ec);
  if (ec) {
    why = "cannot make the folder " + dir.string() + ": " + ec.message();
    return false;
  }
  for (const OutputFile& file : files) {
    const fs::path target = dir / file.name;
    const fs::path temporary = target.string() + ".part";
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
    out.close();
    if (!out) {
      why = "cannot write " + target.string() + ": " + std::strerror(errno);
      fs::remove(temporary, ec);
      return false;
    }
    fs::rename(temporary, target, ec);
    if (ec) {
      why = "cannot write " + target.string() + ": " + ec.message();
      fs::remove(temporary, ec);
      return false;
    }
  }
  return true;
}

int Pack(const std::string& manifest, const std::string& imagePath, const std::string& blocks) {
  std::vector<uint8_t> image;
  try {
    image = intro::pack::PackIntro(manifest);
  } catch (const intro::pack::SourceError& e) {
    return Refuse(e.what());
  }
  const fs::path target(imagePath);
  std::error_code ec;
  if (target.filename().empty() || fs::is_directory(target, ec)) {
    return Refuse(imagePath + ": is a folder; name the image file to write");
  }
  std::string why;
  if (!WriteFiles(target.parent_path(), {{target.filename().string(), image}}, why)) return Refuse(why);
  if (!blocks.empty() && !WriteFiles(blocks, intro::pack::ImageBlocks(image), why)) return Refuse(why);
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
  if (!WriteFiles(dir, files, why)) return Refuse(why);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--unpack") return Unpack(args[1], args[2]);
  std::string blocks;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--blocks" && i + 1 < args.size()) {
      blocks = args[i + 1];
      args.erase(args.begin() + long(i), args.begin() + long(i) + 2);
      break;
    }
  }
  if (args.size() != 2 || args[0].starts_with("-") || args[1].starts_with("-")) return Usage();
  return Pack(args[0], args[1], blocks);
}
