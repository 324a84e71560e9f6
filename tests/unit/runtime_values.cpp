// Conversions between numbers and strings, concatenation and equality.
#include <math.h>
#include <string.h>
#include "support.h"

using namespace kel;
using test::K;

namespace {

// A result of 0 means the string was replaced in place by its number, 2 that its text is not one
// number, and 1 that the value was not a string at all. Blanks may also stand before the number,
// but not inside it: "- 1" gives 2.
TEST(ToNumber, ReadsOneNumberAndNothingButBlanksAfterIt) {
  RT_SETUP();
  struct Case {
    const char *text;
    int result;
    Number value;
  } cases[] = {
      {"1e2", 0, 100},   {"-.5", 0, -0.5f}, {"10 ", 0, 10},   {" 12 ", 0, 12}, {"\t7\n", 0, 7},
      {"0x10", 0, 16},   {"3.25", 0, 3.25f}, {"1 2", 2, 0},   {"12abc", 2, 0}, {"", 2, 0},
      {"   ", 2, 0},     {"abc", 2, 0},      {"- 1", 2, 0},
  };
  for (const Case &c : cases) {
    Object o = test::str(c.text);
    // Taken before the call, since a successful conversion overwrites the object's value.
    InternedString *s = svalue(&o);
    EXPECT_EQ(kel_tonumber(&o), c.result) << '"' << c.text << '"';
    if (c.result == 0) {
      EXPECT_EQ(o.tag, TAG_NUMBER);
      EXPECT_EQ(nvalue(&o), c.value) << c.text;
    } else {
      EXPECT_EQ(o.tag, TAG_STRING);
      EXPECT_EQ(svalue(&o), s) << "a failed conversion leaves the value alone";
    }
  }
  // A number and nil both give 1, so only the tag afterwards tells a usable number from a value
  // that cannot be converted.
  Object n = test::num(5), t = test::nil();
  EXPECT_EQ(kel_tonumber(&n), 1);
  EXPECT_EQ(nvalue(&n), 5);
  EXPECT_EQ(kel_tonumber(&t), 1);
  EXPECT_EQ(t.tag, TAG_NIL);
}

// The case 1000000 tells the two paths apart, as %g would write 1e+06. The range is lopsided:
// -2147483648 fits a signed 32-bit integer and keeps all its digits, while 2147483648 does not and
// becomes 2.14748e+09. Negative zero takes the integer path and loses its sign.
TEST(ToString, IntegersInThe32BitRangeElseSixDigits) {
  RT_SETUP();
  struct Case {
    Number n;
    const char *text;
  } cases[] = {
      {3, "3"},
      {-0.0f, "0"},
      {0.5f, "0.5"},
      {1.0f / 3, "0.333333"},
      {1000000, "1000000"},
      {1e10f, "1e+10"},
      {2147483648.0f, "2.14748e+09"},
      {-2147483648.0f, "-2147483648"},
      {2147483520.0f, "2147483520"}, // the largest float below 2^31 is still an integer
      {0.1f, "0.1"},
      {-7.25f, "-7.25"},
      {INFINITY, "inf"},
      {-INFINITY, "-inf"},
  };
  for (const Case &c : cases) {
    Object o = test::num(c.n);
    ASSERT_EQ(kel_tostring(&o), 0);
    ASSERT_EQ(o.tag, TAG_STRING);
    EXPECT_STREQ(svalue(&o)->text, c.text);
    EXPECT_EQ(svalue(&o), kel_createstring(c.text)) << "the text is interned";
    char buf[32];
    EXPECT_EQ(number_to_text(c.n, buf), (int)strlen(c.text));
    EXPECT_STREQ(buf, c.text);
  }
  // Kept out of the table because C libraries may print NaN with a sign, so only part of the text
  // can be compared.
  Object nan = test::num(NAN);
  ASSERT_EQ(kel_tostring(&nan), 0);
  EXPECT_NE(strstr(svalue(&nan)->text, "nan"), nullptr) << "NaN goes to %g";
  Object s = test::str("7");
  InternedString *before = svalue(&s);
  EXPECT_EQ(kel_tostring(&s), 1);
  EXPECT_EQ(svalue(&s), before);
  Object t = test::nil();
  EXPECT_EQ(kel_tostring(&t), 1);
}

// A gc fallback that grows (and so moves) the value stack.
void grow_stack_fallback(void) {
  for (int i = 0; i < 3000; i++) kel_pushnil();
}

TEST(ToString, AStackSlotStaysRightWhenTheCollectionMovesTheStack) {
  // Must come before RT_SETUP, which sets the error fallback and the collection threshold of
  // whichever state is current.
  test::FreshState fresh; // its stack is too small for the fallback's pushes
  RT_SETUP();
  // A table for the gc fallback to be called with.
  kel_createarray(0);
  kel_beginblock();
  kel_pushnumber(123.75f);
  StackState &st = K().stack;
  // The slot is remembered by index because an index survives a move of the stack, while a pointer
  // into it does not. The top is one past the number just pushed, hence the minus one.
  int slot = stack_index(st, st.top) - 1;
  Object *before = st.stack + slot;
  ASSERT_LT(st.stackLimit - st.stack, 3000);
  set_cfunction(&K().fallbacks.kelI_fallBacks[FB_GC].handler, grow_stack_fallback);
  // Creating the string for "123.75" now starts a collection in the middle of kel_tostring, while
  // it works on a slot whose address is about to change.
  test::collect_at_next_creation();
  ASSERT_EQ(kel_tostring(before), 0);
  test::restore_gc_fallback();
  // From here the old pointer is only compared, not followed.
  EXPECT_NE(st.stack + slot, before) << "the fixture did not move the stack";
  EXPECT_EQ(st.stack[slot].tag, TAG_STRING);
  EXPECT_STREQ(svalue(&st.stack[slot])->text, "123.75");
  kel_endblock();
}

TEST(StrConc, JoinsIntoTheSharedBuffer) {
  struct Case {
    const char *a, *b, *joined;
  } cases[] = {{"ab", "cd", "abcd"}, {"", "x", "x"}, {"x", "", "x"}, {"", "", ""}};
  for (const Case &c : cases) {
    char *r = kel_strconc(c.a, c.b);
    EXPECT_STREQ(r, c.joined);
    EXPECT_EQ(r, kelI_buffer(0)) << "the result lives in the scratch buffer";
  }
  std::string longa(3000, 'a'), longb(2000, 'b');
  // Copied into a std::string at once, because the next concatenation reuses the buffer. The 5000
  // joined characters also test a result far longer than the cases above.
  EXPECT_EQ(std::string(kel_strconc(longa.c_str(), longb.c_str())), longa + longb);
}

TEST(Equal, ByTagThenByValue) {
  RT_SETUP();
  Table *t1 = kel_createarray(0), *t2 = kel_createarray(0);
  int cookie;
  Object u0, u1, line1, line2;
  u0.tag = 0;
  // Both objects hold the same pointer under tags 0 and 1, so only the tag can make them differ.
  u0.value.p = &cookie;
  u1.tag = 1;
  u1.value.p = &cookie;
  line1.tag = line2.tag = TAG_LINE;
  line1.value.p = line2.value.p = nullptr;
  line1.value.line = line2.value.line = 9;
  // Numbers compare as floats, not bit by bit: 0 equals -0, and NaN differs even from itself.
  struct Case {
    Object a, b;
    int equal;
  } cases[] = {
      {test::num(1), test::str("1"), 0},
      {test::nil(), test::nil(), 1},
      {test::num(0), test::num(-0.0f), 1},
      {test::num(NAN), test::num(NAN), 0},
      {test::num(2), test::num(2), 1},
      {test::str("abc"), test::str("abc"), 1},
      {test::str("abc"), test::str("abd"), 0},
      {test::tab(t1), test::tab(t1), 1},
      {test::tab(t1), test::tab(t2), 0},
      {u0, u0, 1},
      {u0, u1, 0},
      {test::cfn(test::record_message), test::cfn(test::record_message), 1},
      {line1, line2, 1},
  };
  for (const Case &c : cases) EXPECT_EQ(kel_equalObj(&c.a, &c.b), c.equal) << c.a.tag << " vs " << c.b.tag;
}

} // namespace
