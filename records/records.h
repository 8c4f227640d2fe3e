// The five bill files, their record buffers and keys, and the program's
// shared global variables: all the state the procedures share.
//
// A record buffer is named by its file's prefix and holds the fields by their
// names: GAS.AMT is the field GAS:AMT of GAS.DAT's buffer, GAS.DATE its key
// GAS:DATE. (The procedures live in namespace proc, so the bill list GAS is
// proc::GAS.)
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

#include "runtime/printing/decimal.h"
#include "runtime/store/keyed_file.h"

using D3_0 = rt::Dec<3, 0>;
using D3_2 = rt::Dec<3, 2>;
using D4_1 = rt::Dec<4, 1>;
using D5_2 = rt::Dec<5, 2>;

// GAS.DAT, 15-byte records.
struct GasFile : rt::KeyedFile {
  D3_2 CUFT;   // gas used, cubic feet
  D5_2 AMT;    // amount of the bill
  D5_2 BUD;    // budget amount
  D3_0 YEARE;  // year, two digits
  D3_0 MONTH;  // month 1..12
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  GasFile();
};

// ELEC.DAT, 14-byte records.
struct ElecFile : rt::KeyedFile {
  D4_1 KW;     // kilowatt-hours used
  D5_2 AMT;    // amount of the bill
  D3_0 YEARE;  // year
  D3_0 MONTH;  // month
  D3_2 LOAD;   // load figure
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  ElecFile();
};

// PHONE.DAT, 28-byte records.
struct PhoneFile : rt::KeyedFile {
  D3_0 YEARE;
  D3_0 MONTH;
  D5_2 AMTL1;    // line 1 local
  D5_2 L1LDIN;   // line 1 long distance in state
  D5_2 L1LDOUT;  // line 1 long distance out of state
  D5_2 AMTL2;    // line 2 local
  D5_2 L2LDIN;   // line 2 long distance in state
  D5_2 L2LDOUT;  // line 2 long distance out of state
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  PhoneFile();
};

// WATER.DAT, 18-byte records. DATE refuses duplicates: one bill a month.
struct WaterFile : rt::KeyedFile {
  D3_0 YEARE;
  D3_0 MONTH;
  D5_2 WAMT;  // water charge
  D3_0 CUFT;  // water used, whole cubic feet
  D5_2 SAMT;  // sewer charge
  D5_2 TAMT;  // trash charge
  const rt::Key YR{this, 0}, MN{this, 1}, DATE{this, 2};
  WaterFile();
};

// CABLE.DAT, 16-byte records. The month field is MN, the month key MONTH.
struct CableFile : rt::KeyedFile {
  D3_0 YEARE;
  D3_0 MN;
  D5_2 BAMT;   // basic service
  D5_2 PAMT1;  // premium 1
  D5_2 PAMT2;  // premium 2
  const rt::Key YR{this, 0}, MONTH{this, 1}, DATE{this, 2};
  CableFile();
};

// A string of fixed length, blank padded.
template <size_t N>
struct FixedString {
  char text[N];
  FixedString() { clear(); }
  void clear() { std::fill(text, text + N, ' '); }
  FixedString& operator=(std::string_view s) {
    clear();
    std::copy_n(s.begin(), std::min(s.size(), N), text);
    return *this;
  }
  std::string_view view() const { return std::string_view(text, N); }
  bool blank() const { return view().find_first_not_of(' ') == std::string_view::npos; }
};

struct Globals {
  int16_t ACTION = 0;       // request to the next procedure: 1 add, 2 change, 3 delete
  FixedString<30> MESSAGE;  // message line of the entry forms
  D3_0 YEAR;                // year chosen for the reports
  int16_t PAGE = 0;         // page counter of the report being printed
  int16_t LINE = 0;         // line counter of the report being printed
};

extern GasFile GAS;
extern ElecFile ELE;
extern PhoneFile PHO;
extern WaterFile WAT;
extern CableFile CAB;
extern Globals GLO;

// The five bill files, in the order the program opens them.
inline rt::KeyedFile* const kBillFiles[] = {&GAS, &ELE, &PHO, &WAT, &CAB};
