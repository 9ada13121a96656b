// intro-pack: builds an intro's image file from its sources, or writes an
// image's sources back.
//
//   intro-pack MANIFEST IMAGE [--blocks DIR]
//   intro-pack --unpack IMAGE DIR
//   intro-pack --help | --version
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

constexpr char kUsage[] =
    "usage: intro-pack MANIFEST IMAGE [--blocks DIR]\n"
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
      "it. --blocks also writes the image's three blocks into DIR; --unpack\n"
      "writes sources that pack to the same bytes again. Warnings (a scroll\n"
      "speed that leaves gaps, say) go to standard error; the image is written.\n"
      "Exit status: 0 done, 1 a source or image breaks a rule (nothing is\n"
      "written then), 2 a wrong command line.\n",
      stdout);
  return 0;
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
    std::vector<std::string> warnings;
    image = intro::pack::PackIntro(manifest, warnings);
    for (const std::string& w : warnings) std::fprintf(stderr, "intro-pack: warning: %s\n", w.c_str());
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
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) return Help();
  if (args.size() == 1 && args[0] == "--version") {
    std::fputs("intro-pack (" INTRO_PACK_PACKAGE ") " INTRO_PACK_VERSION "\n", stdout);
    return 0;
  }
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
