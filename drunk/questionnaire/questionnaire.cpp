#include "drunk/questionnaire/questionnaire.h"

#include <cmath>
#include <vector>

#include "drunk/console/console.h"
#include "drunk/gif/gif_loader.h"
#include "drunk/questionnaire/computation.h"
#include "drunk/questionnaire/data_items.h"
#include "pc/machine.h"

namespace drunk {
namespace {

using Ext = long double;
using console::Console;
using console::ItemKind;

struct Drink {
  std::string name;
  float ounces;
};

// Where the picture routine keeps what it hands to the loader, in the data segment.
constexpr uint16_t kFileNameOffset = 0x0100;
constexpr uint16_t kPaletteOffset = 0x0200;  // 768 bytes
constexpr uint16_t kColourCountOffset = 0x0600;

constexpr float kNeedleStop = 0.4f;
constexpr float kAngleAtZero = 155.0f;
constexpr float kDegreesPerLevel = 330.0f;
constexpr float kRadiansPerDegree = 0.01745329f;
constexpr float kNeedleRadiusX = 108.0f;
constexpr float kNeedleRadiusY = -80.0f;
constexpr int kPivotX = 160;
constexpr int kPivotY = 138;
constexpr float kTipLevel = 0.1f;
constexpr int kWordColour = 190;
constexpr int kNumberColour = 152;
constexpr int kNeedleColour = 129;

// Rounds to the nearest integer, halves to the even neighbour.
int RoundEven(double v) { return int(std::nearbyint(v)); }

[[noreturn]] void EndProgram(pc::Machine& m) {
  pc::Regs r;
  r.ax = 0x4C00;
  m.Int(0x21, r);
  __builtin_unreachable();
}

float AskNumber(Console& con, std::string_view prompt, bool promptMark = false) {
  const ItemKind kinds[] = {ItemKind::kNumber};
  return con.InputItems(prompt, promptMark, false, kinds)[0].number;
}

std::string AskText(Console& con, std::string_view prompt) {
  const ItemKind kinds[] = {ItemKind::kText};
  return con.InputItems(prompt, false, false, kinds)[0].text;
}

std::string Lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

void CenterText(Console& con, std::string_view text) {
  int n = RoundEven(40 - double(text.size()) / 2);
  if (n < 0) n = 0;
  n %= 80;
  con.WriteBlanks(n);
  con.WriteText(text, true);
}

void CenterOnPicture(Console& con, std::string_view text) {
  int row = con.CursorRow();
  con.WriteText(std::string(40, ' '), false);
  con.MoveCursor(row, RoundEven(21 - double(text.size()) / 2));
  con.WriteText(text, false);
}

void LoadGaugePicture(pc::Machine& m, Console& con, uint16_t dataSegment) {
  pc::Memory& mem = m.memory();
  // The name with its zero byte.
  mem.Write({dataSegment, kFileNameOffset}, kPictureFile, sizeof kPictureFile);
  mem.Fill({dataSegment, kPaletteOffset}, 255, 768);
  con.SetScreenMode(13);

  gif::GifLoader loader(m, dataSegment);
  uint16_t paragraphs = loader.GifWorkSize();
  // 8n + 1 sixteen-bit integers: n whole paragraphs and one more word.
  pc::Regs r;
  r.ax = 0x4800;
  r.bx = uint16_t(paragraphs + 1);
  m.Int(0x21, r);
  int16_t result = -1;
  uint16_t scratch = 0;
  if (!r.carry) {
    scratch = r.ax;
    result = loader.GifLoad(scratch, dataSegment, kFileNameOffset, 1, 0, 320, 319, 199, 0, 0, 319,
                            199, 0, 0, 1, 0, dataSegment, kPaletteOffset, kColourCountOffset);
    // The scratch array shrinks to its one element right after the load.
    r = {};
    r.ax = 0x4A00;
    r.bx = 1;
    r.es = scratch;
    m.Int(0x21, r);
  }
  if (result != 0) {
    con.SetScreenMode(0);
    con.SetWidth(80);
    con.Beep();
    con.WriteText("A general fatal error has occured.", true);
    EndProgram(m);
  }
  r = {};
  r.ax = 0x4900;
  r.es = scratch;
  m.Int(0x21, r);
}

void RunQuestionnaire(pc::Machine& m, uint16_t dataSegment) {
  Console con(m);
  DataItems data;

  // The title screen.
  con.ClearScreen();
  con.SetColor(3);
  CenterText(con, "Quaffmeter  v1.0  by Vantrel");
  con.WriteText("", true);
  int n = RoundEven(data.ReadNumber());
  std::vector<Drink> drinks;
  for (int i = 0; i < n; ++i) {
    std::string name = data.ReadText();
    drinks.push_back({name, data.ReadNumber()});
  }
  con.SetColor(11);
  for (const char* line : {
           "  This program will measure how drunk you are.  It provides accurate",
           "information, and will graphically demonstrate your blood-alchohol",
           "level after entering all necessary information.",
           "",
           "  For the first step, please enter what type of drink(s) you have had.  If",
           "a drink is not on the list, you may select OTHER and you can enter the proof",
           "amount of liquid you had.",
           "",
       }) {
    con.WriteText(line, true);
  }
  CenterText(con, "Press any key to continue.");
  con.WaitKey();

  float totalOunces = 0;
  for (;;) {
    // The drink menu.
    con.ClearScreen();
    con.SetColor(3);
    CenterText(con, "Please select a drink using the cursor keys or ESC to quit.");
    CenterText(con, "Enter selects.  If not on list, select OTHER.");
    con.SetColor(11);
    for (int i = 1; i <= n; ++i) {
      con.MoveCursor(i + 3);
      CenterText(con, drinks[i - 1].name);
    }
    float selection = 1;
    bool chosen = false;
    while (!chosen) {
      if (selection < 1) selection = 1;
      if (selection > float(n)) selection = float(n);
      con.SetColor(1);
      for (int i = 1; i <= n; ++i) {
        con.MoveCursor(i + 3, RoundEven(38 - double(drinks[i - 1].name.size()) / 2));
        if (float(i) == selection) {
          con.WriteText("*", true);
        } else {
          con.WriteText(" ", false);
        }
      }
      for (;;) {
        std::string key;
        while (key.empty()) key = con.PollKey();
        if (key == "\x1b") {
          con.ClearScreen();
          EndProgram(m);
        }
        if (key == "\r") {
          chosen = true;
          break;
        }
        if (key.size() > 1 && uint8_t(key[1]) == 72) {
          selection = Store(Ext(selection) - 1);
          break;
        }
        if (key.size() > 1 && uint8_t(key[1]) == 80) {
          selection = Store(Ext(selection) + 1);
          break;
        }
      }
    }

    // The chosen drink.
    int index = RoundEven(selection);
    Drink& drink = drinks[index - 1];
    float count = 0;
    for (;;) {
      con.ClearScreen();
      con.SetColor(3);
      if (index != n) break;
      float proof = AskNumber(con, "You have selected OTHER.  Please enter the Proof of the drink now: ");
      if (proof > 200 || proof < 1) {
        con.WriteText("That is not a valid Proof.  You must be really drunk.  Try again.", true);
        con.WaitKey();
        continue;
      }
      float liquid = AskNumber(con, "How many ounces of liquid did you have of this type: ");
      drink.ounces = Store(Ext(liquid) * Ext(proof) / 200);
      count = 1;
      break;
    }
    con.WriteText("", true);
    if (index != n) {
      con.WriteText("How many drinks of " + drink.name + " did you have?: ", false);
      count = AskNumber(con, "", true);
    }
    totalOunces = Store(Ext(drink.ounces) * Ext(count) + Ext(totalOunces));
    con.WriteText("", true);
    con.WriteText("You have absorbed", false);
    con.WriteNumber(totalOunces);
    con.WriteText("ounces of pure alcohol so far.", true);
    con.WriteText("", true);
    if (Lower(AskText(con, "Did you drink anything else? [y/N]: ")) != "y") break;
  }

  // Weight and time, then the computation on the same screen.
  con.ClearScreen();
  con.SetColor(3);
  float weight = AskNumber(con, "What is your weight in pounds: ");
  float minutes = AskNumber(con, "How long ago in minutes did you have the drink (ENTER for none): ");
  totalOunces = Eliminate(totalOunces, minutes);
  con.WriteText("", true);
  WeightFactors factors = ReadWeightFactors(data);
  float alcoholLevel = AlcoholLevelFor(totalOunces, weight, factors);
  con.SetColor(11);
  if (WeightOutsideTable(weight)) {
    CenterText(con,
               "Your statistics may be inaccurate, due to the estimations involved when         "
               "calculating your weight group.");
    CenterText(con, "Press any key.");
    con.WaitKey();
  }
  std::string levelWord = SearchLevelWord(alcoholLevel, data);

  // The result on the gauge picture.
  LoadGaugePicture(m, con, dataSegment);
  con.SetColor(kWordColour);
  CenterOnPicture(con, "You are " + levelWord + ".");
  con.MoveCursor(25, 1);
  con.SetColor(kNumberColour);
  CenterOnPicture(con, "Your blood alcohol level is" + Console::NumberText(alcoholLevel));
  if (alcoholLevel > kNeedleStop) alcoholLevel = kNeedleStop;
  float angle = Store(Ext(kAngleAtZero) - Ext(kDegreesPerLevel) * Ext(alcoholLevel));
  Ext radians = Ext(angle) * Ext(kRadiansPerDegree);
  float x = Store(cosl(radians) * Ext(kNeedleRadiusX) + Ext(kPivotX));
  float y = Store(sinl(radians) * Ext(kNeedleRadiusY) + Ext(kPivotY));
  con.DrawLine(kPivotX, kPivotY, x, y, kNeedleColour, -1);
  con.WaitKey();

  // The closing screen.
  con.SetScreenMode(0, 0, 0);
  con.SetWidth(80);
  con.SetColor(11);
  if (alcoholLevel >= kTipLevel) {
    CenterText(con, "TIP: You are considered legally drunk, so don't get into a car...");
  }
  con.WriteText("", true);
  CenterText(con, "vant audi...");
  con.WaitKey();
  con.ClearScreen();
  EndProgram(m);
}

}  // namespace drunk
