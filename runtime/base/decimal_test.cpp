/*
 * Checks decimals from text to stored bytes: rounding into fields, arithmetic, comparison, parsing
 * and the packed form. Tables of cases run through loops that name the failing case. dec() makes
 * the operands with Decimal::parse, so an error in parsing can also show in the arithmetic and
 * comparison tests. The packing tests write through pack(), which watches the bytes on either
 * side, and read back with unpackDecimal or unpackPacked.
 */
#include "runtime/base/decimal.h"

#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rt {
namespace {

// For text that does not parse, the failure is recorded and zero is returned, since parseDecimal
// writes *out only on success.
Decimal dec(std::string_view text) {
  Decimal d;
  EXPECT_TRUE(Decimal::parse(text, &d)) << text;
  return d;
}

// The value a field of type F holds after `text` is stored in it, both by
// construction and by assignment over an earlier value.
template <class F>
std::string stored(std::string_view text) {
  F constructed = dec(text);
  // Holds 1 first, so an assignment that did nothing would differ from the constructed field.
  F assigned = dec("1");
  assigned = dec(text);
  EXPECT_EQ(constructed.units(), assigned.units()) << text;
  return assigned.value().toString();
}

using D3_0 = Dec<3, 0>;
using D3_2 = Dec<3, 2>;
using D4_1 = Dec<4, 1>;
using D5_2 = Dec<5, 2>;

TEST(DecTest, StoringRoundsHalfAwayFromZero) {
  struct Case {
    const char* in;
    // Each field type is its own instantiation of stored(), so the table carries a function
    // pointer to choose the type case by case.
    std::string (*store)(std::string_view);
    const char* out;
  };
  // 2.005 is 2005 units at 3 places: dividing by 10 gives 200 and remainder 5, and as 2 * 5 >= 10
  // the result is 201, or 2.01. A negative value steps away from zero too, to -201. -0.004 becomes
  // 0 units, which print without a sign.
  const Case cases[] = {
      {"2.005", stored<D5_2>, "2.01"},     {"-2.005", stored<D5_2>, "-2.01"},
      {"2.00499", stored<D5_2>, "2.00"},   {"-2.00499", stored<D5_2>, "-2.00"},
      {"0.005", stored<D5_2>, "0.01"},     {"-0.005", stored<D5_2>, "-0.01"},
      {"-0.004", stored<D5_2>, "0.00"},    {"1.995", stored<D5_2>, "2.00"},
      {"7", stored<D5_2>, "7.00"},         {"123.456", stored<D3_2>, "123.46"},
      {"123.454", stored<D3_2>, "123.45"}, {"999.99", stored<D3_2>, "999.99"},
      {"2.5", stored<D3_0>, "3"},          {"-2.5", stored<D3_0>, "-3"},
      {"2.49", stored<D3_0>, "2"},         {"12.35", stored<D4_1>, "12.4"},
      {"-12.35", stored<D4_1>, "-12.4"},   {"12.349", stored<D4_1>, "12.3"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.store(c.in), c.out) << c.in;
}

TEST(DecimalTest, ToStringShowsEveryPlace) {
  EXPECT_EQ(Decimal::fromUnits(-1250, 2).toString(), "-12.50");
  EXPECT_EQ(Decimal::fromUnits(5, 2).toString(), "0.05");
  // "5" is padded to "0005", the point goes in before the last three digits, and the sign is put
  // in front last, so that it does not count as a digit.
  EXPECT_EQ(Decimal::fromUnits(-5, 3).toString(), "-0.005");
  EXPECT_EQ(Decimal(89).toString(), "89");
}

// Results are exact; the receiving field rounds them.
TEST(DecimalTest, ArithmeticIsRoundedByTheReceiver) {
  struct Case {
    const char* a;
    char op;
    const char* b;
    const char* received;  // in a 5.2 field
  };
  // 3.33 * 1.5 is 333 * 15 = 4995 units at 3 places; the product keeps them all, and the field
  // makes it 5.00.
  const Case cases[] = {
      {"999.99", '+', "0.01", "1000.00"},
      {"1.5", '-', "2.25", "-0.75"},
      {"0.001", '+', "0.004", "0.01"},  // 0.005 exactly
      {"12.34", '*', "0.5", "6.17"},    // 6.17 exactly
      {"3.33", '*', "1.5", "5.00"},     // 4.995
      {"-3.33", '*', "1.5", "-5.00"},
      {"365", '*', "0.27", "98.55"},
      {"100.00", '/', "365", "0.27"},    // cost per day
      {"1234.56", '/', "12", "102.88"},  // average monthly cost
      {"100", '/', "3", "33.33"},
      {"200", '/', "3", "66.67"},
      {"-200", '/', "3", "-66.67"},
      {"0.25", '/', "2", "0.13"},  // a quotient of exactly one half unit
      {"-0.25", '/', "2", "-0.13"},
      {"10", '/', "0.5", "20.00"},
      {"1", '/', "0.03", "33.33"},
      // 0.004999999995: a quotient rounded before the receiver rounds it
      // again would give 0.01.
      {"0.005", '/', "1.000000001", "0.00"},
      {"1", '/', "0", "0.00"},  // a zero divisor gives zero
  };
  for (const Case& c : cases) {
    const Decimal a = dec(c.a), b = dec(c.b);
    Decimal r;
    switch (c.op) {
      case '+': r = a + b; break;
      case '-': r = a - b; break;
      case '*': r = a * b; break;
      case '/': r = a / b; break;
    }
    // The rounding to 2 places happens here, once. For 0.005 / 1.000000001 the quotient is cut to
    // 499999 units at 8 places, 0.00499999, so the field gets 0.00.
    D5_2 field = r;
    EXPECT_EQ(field.value().toString(), c.received) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

TEST(DecimalTest, SumsAndProductsAreExact) {
  // A sum takes the larger count of places of its operands: 0.12 has two, and adding 0.003 makes
  // it three.
  EXPECT_EQ((dec("0.1") + dec("0.02") + dec("0.003")).toString(), "0.123");
  // A product adds the places, 2 + 1 = 3, and keeps the trailing zero: 125 * -2 = -250 units.
  EXPECT_EQ((dec("1.25") * dec("-0.2")).toString(), "-0.250");
  EXPECT_EQ((-dec("4.5")).toString(), "-4.5");
}

TEST(DecimalTest, FieldsTakePartInArithmetic) {
  // A year's total of twelve bills of 83.33, then the per-day and
  // per-month figures, all held in fields.
  D5_2 bill = dec("83.33");
  Dec<7, 2> total;
  // The total goes back into its field after each bill. That loses nothing, as both have 2 places:
  // 12 * 83.33 = 999.96.
  for (int month = 1; month <= 12; ++month) total = total + bill;
  EXPECT_EQ(total.value().toString(), "999.96");
  // The field and the plain 365 both convert to Decimal, and the quotient is rounded when perDay
  // takes it.
  D5_2 perDay = total / 365;
  D5_2 perMonth = total / Decimal(12);
  EXPECT_EQ(perDay.value().toString(), "2.74");  // 2.7396...
  EXPECT_EQ(perMonth.value().toString(), "83.33");

  D3_0 year = Decimal(89);
  EXPECT_TRUE(year == 89);
  EXPECT_TRUE(year < 90);
}

TEST(DecimalTest, ComparesAcrossPlaces) {
  struct Case {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  const Case cases[] = {
      {"1", "1.00", std::strong_ordering::equal},    {"1.5", "1.50", std::strong_ordering::equal},
      {"-0", "0.0", std::strong_ordering::equal},    {"1.05", "1.5", std::strong_ordering::less},
      {"2", "1.999", std::strong_ordering::greater}, {"-0.01", "0", std::strong_ordering::less},
      {"-1.5", "-1.49", std::strong_ordering::less}, {"-1", "-1.000", std::strong_ordering::equal},
      {"99", "100.0", std::strong_ordering::less},
  };
  // Both sides are scaled to the larger count of places before their units are compared: 1.05 and
  // 1.5 become 105 and 150. "-0" parses to 0 units, so it equals zero.
  for (const Case& c : cases) {
    const Decimal a = dec(c.a), b = dec(c.b);
    EXPECT_EQ(a <=> b, c.order) << c.a << " <=> " << c.b;
    EXPECT_EQ(a == b, c.order == std::strong_ordering::equal) << c.a << " == " << c.b;
  }
  // Fields of different types compare by value.
  EXPECT_TRUE(D3_2(dec("1.5")) == D4_1(dec("1.5")));
  // Compared as 200 and 199 units at 2 places.
  EXPECT_TRUE(D3_0(2) > D3_2(dec("1.99")));
  EXPECT_TRUE(D5_2(dec("-0.01")) < D3_0(0));
}

TEST(DecimalTest, ParsesPlainNumbers) {
  struct Case {
    const char* text;
    int64_t units;
    int places;
  };
  // The places are kept as written, so "007.10" is 710 units at 2 places and not 71 at 1. The last
  // two cases stand at the default limits, 18 digits and 12 places.
  const Case cases[] = {
      {"7", 7, 0},
      {"-12.345", -12345, 3},
      {".5", 5, 1},
      {"-.5", -5, 1},
      {"+3", 3, 0},
      {"0.00", 0, 2},
      {"007.10", 710, 2},
      {"123456789012345678", 123456789012345678, 0},
      {"0.123456789012", 123456789012, 12},
  };
  for (const Case& c : cases) {
    Decimal d;
    ASSERT_TRUE(Decimal::parse(c.text, &d)) << c.text;
    EXPECT_EQ(d.units(), c.units) << c.text;
    EXPECT_EQ(d.places(), c.places) << c.text;
  }
}

TEST(DecimalTest, ParseRejectsAnythingElse) {
  // Text without a digit is refused, as are blanks, commas and '$', which need the money syntax.
  // In "+-1" one sign is taken off and the other reaches the digit loop. The last two go one digit
  // and one place past the limits that the test above accepts.
  const char* const bad[] = {
      "",
      "-",
      ".",
      "-.",
      "1.2.3",
      "12a",
      " 5",
      "5 ",
      "1e5",
      "--1",
      "1,000",
      "$5",
      "+-1",
      "1234567890123456789",  // 19 digits
      "0.1234567890123",      // 13 places
  };
  for (const char* text : bad) {
    Decimal d;
    EXPECT_FALSE(Decimal::parse(text, &d)) << '"' << text << '"';
  }
}

// The amounts import takes: fixed places, as written by hand or shown.
TEST(DecimalTest, ParsesAmountsAsWrittenOrShown) {
  struct Case {
    const char* text;
    int places;
    NumberError error;
    int64_t units;
  };
  // In " -$3.1\t" the blanks go first, then '-' and '$', and 31 units are filled up to 310.
  // "1234,567" fails because more than three digits stand before the first comma, "1,2345" at the
  // fourth digit after it.
  const Case cases[] = {
      {"$1,234.56", 2, NumberError::kNone, 123456},
      {" -$3.1\t", 2, NumberError::kNone, -310},
      {"$-3", 2, NumberError::kNone, -300},
      {"", 2, NumberError::kNone, 0},
      {"12,345,678", 0, NumberError::kNone, 12345678},
      {"1.500", 2, NumberError::kNone, 150},  // zeros beyond the places
      {"1.005", 2, NumberError::kTooManyPlaces, 0},
      {"1.5", 0, NumberError::kTooManyPlaces, 0},
      {"1,23", 2, NumberError::kNotANumber, 0},
      {"1234,567", 2, NumberError::kNotANumber, 0},
      {"1,2345", 2, NumberError::kNotANumber, 0},
      {"1.5x5", 0, NumberError::kNotANumber, 0},  // a syntax error outranks the places
      {"-$-3", 2, NumberError::kNotANumber, 0},
      {"+3", 2, NumberError::kNotANumber, 0},
      {"$", 2, NumberError::kNone, 0},  // blank after the sign
      {"1234567890123456", 0, NumberError::kTooManyDigits, 0},
      {"1.2300000000000000000", 2, NumberError::kNone, 123},  // zeros beyond are no digits
  };
  for (const Case& c : cases) {
    Decimal d;
    // With maxDigits at 15 the sixteen-digit case is refused, while the long run of zeros after
    // "1.23" passes, since digits beyond the places are not counted.
    const NumberError e =
        parseDecimal(c.text, {.places = c.places, .maxDigits = 15, .money = true}, &d);
    EXPECT_EQ(e, c.error) << '"' << c.text << '"';
    // A refused text leaves d untouched, so the units in the table mean something only for kNone.
    if (e == NumberError::kNone) {
      EXPECT_EQ(d.units(), c.units) << c.text;
      EXPECT_EQ(d.places(), c.places) << c.text;
    }
  }
}

// The four field types of the bill files and their stored sizes.
struct Width {
  int digits, places, bytes;
};
constexpr Width kWidths[] = {{3, 0, 2}, {3, 2, 3}, {4, 1, 3}, {5, 2, 4}};

// Checked while compiling: records are stored with these sizes, so a change to one stops the
// build.
static_assert(Dec<3, 0>::kBytes == 2 && Dec<3, 2>::kBytes == 3 && Dec<4, 1>::kBytes == 3 &&
              Dec<5, 2>::kBytes == 4);
static_assert(Dec<3, 0>::kMaxUnits == 999 && Dec<5, 2>::kMaxUnits == 9999999);

// Both nibbles are above 9, so packDecimal cannot produce this byte itself, and a stray write
// always shows.
constexpr uint8_t kGuard = 0xAA;

// Packs into a buffer with guard bytes either side; checks they stay.
std::vector<uint8_t> pack(int64_t units, int digits, int places) {
  const int bytes = packedBytes(digits, places);
  // The bytes between the guards start with the same value, so one that packDecimal leaves
  // unwritten shows as well.
  std::vector<uint8_t> buf(bytes + 2, kGuard);
  packDecimal(units, digits, places, buf.data() + 1);
  EXPECT_EQ(buf.front(), kGuard);
  EXPECT_EQ(buf.back(), kGuard) << "wrote past " << bytes << " bytes";
  return {buf.begin() + 1, buf.end() - 1};
}

TEST(PackedDecimalTest, SizesOfTheFieldTypes) {
  // Checks the table's own sizes too, since the static_assert does not read kWidths.
  for (const Width& w : kWidths) EXPECT_EQ(packedBytes(w.digits, w.places), w.bytes);
}

TEST(PackedDecimalTest, StoresSignThenDigitsByNibble) {
  struct Case {
    int64_t units;
    int digits, places;
    std::vector<uint8_t> bytes;
  };
  // -8333 in a 5.2 field is written from the back: 0x33, 0x83, 0x00, and then 0x80 for the sign
  // with a leading digit of 0.
  const Case cases[] = {
      {0, 3, 0, {0x00, 0x00}},
      {7, 3, 0, {0x00, 0x07}},
      {89, 3, 0, {0x00, 0x89}},
      {123, 3, 0, {0x01, 0x23}},
      {-123, 3, 0, {0x81, 0x23}},
      {999, 3, 0, {0x09, 0x99}},
      {-999, 3, 0, {0x89, 0x99}},
      {12345, 3, 2, {0x01, 0x23, 0x45}},  // 123.45
      {-1, 3, 2, {0x80, 0x00, 0x01}},     // -0.01
      {99999, 3, 2, {0x09, 0x99, 0x99}},
      {12345, 4, 1, {0x01, 0x23, 0x45}},  // 1234.5
      {123, 4, 1, {0x00, 0x01, 0x23}},    // 12.3
      {-99999, 4, 1, {0x89, 0x99, 0x99}},
      {1234567, 5, 2, {0x01, 0x23, 0x45, 0x67}},  // 12345.67
      {550, 5, 2, {0x00, 0x00, 0x05, 0x50}},      // 5.50
      {-8333, 5, 2, {0x80, 0x00, 0x83, 0x33}},    // -83.33
      {-9999999, 5, 2, {0x89, 0x99, 0x99, 0x99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.units << " as " << c.digits << '.' << c.places);
    EXPECT_EQ(pack(c.units, c.digits, c.places), c.bytes);
    int64_t back = 0;
    // Unpacks the expected bytes and not the packed ones, so that reading is checked apart from
    // writing.
    ASSERT_TRUE(unpackDecimal(c.bytes.data(), c.digits, c.places, &back));
    EXPECT_EQ(back, c.units);
  }
}

// Every value of the three narrow types, and the 5.2 type in steps, with
// the limits and the values next to zero.
TEST(PackedDecimalTest, EveryWidthRoundTrips) {
  for (const Width& w : kWidths) {
    SCOPED_TRACE(testing::Message() << w.digits << '.' << w.places);
    const int64_t max = pow10(w.digits + w.places) - 1;
    std::vector<int64_t> values;
    // Up to 99999 every value is tried. The 5.2 type has almost 20 million, so it goes in steps of
    // 997, about 20000 values; a step that shares no factor with 10 still varies the last digits.
    const int64_t step = max > 200000 ? 997 : 1;
    for (int64_t v = -max; v <= max; v += step) values.push_back(v);
    // Steps of 997 from -9999999 pass over 0 and the upper limit, so the edges are added by hand.
    // For the narrow types they are merely tried twice.
    for (int64_t v : {-max, -max + 1, int64_t{-1}, int64_t{0}, int64_t{1}, max - 1, max})
      values.push_back(v);
    for (int64_t v : values) {
      const std::vector<uint8_t> bytes = pack(v, w.digits, w.places);
      // The sign nibble is 8 only below zero; zero itself is stored with 0.
      ASSERT_EQ(bytes[0] >> 4, v < 0 ? 8 : 0) << v;
      int64_t back = 0;
      ASSERT_TRUE(unpackDecimal(bytes.data(), w.digits, w.places, &back)) << v;
      ASSERT_EQ(back, v);
    }
  }
}

TEST(PackedDecimalTest, NegativeZeroReadsAsZero) {
  // packDecimal does not write this form, since it sets the sign only for units below zero, but
  // the reader accepts it.
  const uint8_t bytes[] = {0x80, 0x00, 0x00};
  // Starts at 5, so that a call which returned true without storing a value would show.
  int64_t units = 5;
  ASSERT_TRUE(unpackDecimal(bytes, 3, 2, &units));
  EXPECT_EQ(units, 0);
}

TEST(PackedDecimalTest, UnpackRejectsBadNibbles) {
  struct Case {
    const char* what;
    int digits, places;
    std::vector<uint8_t> bytes;
  };
  // Only 0 and 8 pass as signs. A bad digit in the first byte is caught directly; elsewhere, as in
  // 0xB0, its pair reads as 255, which lifts the or-ed pairs above 127.
  const Case cases[] = {
      {"sign 1", 3, 0, {0x10, 0x00}},
      {"sign 7", 3, 0, {0x70, 0x01}},
      {"sign 9", 3, 0, {0x90, 0x01}},
      {"sign F", 3, 0, {0xF0, 0x01}},
      {"sign C", 5, 2, {0xC0, 0x00, 0x00, 0x01}},
      {"first digit A", 3, 0, {0x0A, 0x00}},
      {"middle digit B", 3, 2, {0x00, 0xB0, 0x00}},
      {"last digit F", 4, 1, {0x00, 0x00, 0x0F}},
      {"last digit C", 5, 2, {0x80, 0x00, 0x00, 0x0C}},
  };
  for (const Case& c : cases) {
    int64_t units = 0;
    EXPECT_FALSE(unpackDecimal(c.bytes.data(), c.digits, c.places, &units)) << c.what;
  }
}

// Each width a field can have, one to eight bytes: a digit above 9 in any
// nibble is refused, in whichever byte it stands, and the widest values
// round-trip.
TEST(PackedDecimalTest, EveryNibbleOfEveryWidthIsChecked) {
  // With no places, 0 to 14 digits in steps of two give one to eight bytes. That covers the widths
  // unpackPacked writes out, one to four, and the loop it uses for the wider ones.
  for (int digits = 0; digits <= 15; digits += 2) {
    const int bytes = packedBytes(digits, 0);
    SCOPED_TRACE(testing::Message() << digits << " digits, " << bytes << " bytes");
    const int64_t max = pow10(digits) - 1;
    // At 0 digits max is 0 and all three values are zero. max / 7 has mixed digits, 9999 / 7 =
    // 1428, so bytes in the wrong order would show where all nines would not.
    for (int64_t v : {max, -max, max / 7}) {
      const std::vector<uint8_t> packed = pack(v, digits, 0);
      int64_t back = 0;
      ASSERT_TRUE(unpackPacked(packed.data(), bytes, &back)) << v;
      EXPECT_EQ(back, v);
    }
    const std::vector<uint8_t> good = pack(max / 7, digits, 0);
    // Nibble 0 is the sign, so the digits start at 1 and end at 2 * bytes - 1.
    for (int nibble = 1; nibble < 2 * bytes; ++nibble) {
      // The lowest and the highest nibble that are no digit.
      for (uint8_t bad : {uint8_t{0xA}, uint8_t{0xF}}) {
        // A fresh copy each time, so that the nibble under test is the only bad one.
        std::vector<uint8_t> b = good;
        uint8_t& byte = b[static_cast<size_t>(nibble / 2)];
        // An odd nibble is the low half of its byte, an even one the high half: nibble 1 is in
        // byte 0 beside the sign, and nibble 2 opens byte 1. The other half is kept.
        byte = nibble % 2 ? static_cast<uint8_t>((byte & 0xF0) | bad)
                          : static_cast<uint8_t>((byte & 0x0F) | (bad << 4));
        int64_t units = 0;
        EXPECT_FALSE(unpackPacked(b.data(), bytes, &units)) << "nibble " << nibble;
      }
    }
  }
}

}  // namespace
}  // namespace rt
