// m68k_names <output dir>: the 68000 opcode map.
//
// Decodes all 65,536 opcode words into named handlers and base costs (68000
// cycles) and writes two files for the interpreter core:
//   m68k_ops.inc    M68K_OP(m68k_op_<name>, <cost>, <handler body>) per
//                   handler; cost -1 where its opcodes' costs differ
//   m68k_opmap.inc  {first, last, handler index, cost} per run of opcodes
// A handler name stands for exactly one body; the map is refused unless it
// holds 1,701 distinct handlers.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

// Fills two arrays of 65,536 entries, one of handler indices and one of costs, and prints them as
// include files. build() first marks every opcode word illegal, then overwrites the valid ones
// family by family; the helpers loop over the size, register and mode fields and skip the modes a
// family does not allow. All entries go through set(), which numbers handlers in order of first
// use. An error there only raises a shared flag, so building runs to the end and main() stops
// before it opens an output. main() then drops handlers without opcodes, renumbers the rest and
// writes the handler list and the opcode runs, which share that numbering.
enum { D, A, AI, PI, PI7, PD, PD7, DI, IX, AW, AL, PCDI, PCIX, I, NMODES };
// Indexed by the mode enum and pasted as template arguments into the bodies, so the order must
// follow the enum and the code that includes the output needs the same spellings.
const char *const mode_enum[NMODES] = {"D",  "A",  "AI", "PI", "PI7",  "PD",   "PD7",
                                       "DI", "IX", "AW", "AL", "PCDI", "PCIX", "I"};
const char *const mode_name[NMODES] = {"d",  "a",  "ai", "pi", "pi7",  "pd",   "pd7",
                                       "di", "ix", "aw", "al", "pcdi", "pcix", "i"};
// Indexed by the 4-bit condition field, bits 8 to 11 of Scc, DBcc and Bcc opcodes.
const char *const cc_name[16] = {"t",  "f",  "hi", "ls", "cc", "cs", "ne", "eq",
                                 "vc", "vs", "pl", "mi", "ge", "lt", "gt", "le"};

// Text beyond 159 characters is cut off silently, and two long names cut to the same text would
// look like one handler to set(). Arguments must match the format as in printf, so pass c_str()
// and not a std::string.
std::string fmt(const char *f, ...) {
  char buf[160];
  va_list ap;
  va_start(ap, f);
  vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// The body is C++ source text that is only compared and printed here; nothing in this program
// compiles it.
struct handler {
  std::string name, body;
};
std::vector<handler> handlers;
// Both maps give an index into handlers. Keeping one per direction lets set() notice a name reused
// for another body as well as a body reused under another name.
std::map<std::string, int> by_name;
std::map<std::string, int> by_body;
// Index into handlers per opcode, in numbering from before main() removes the unused ones.
int table[65536];
int cost[65536];
bool failed;

// Enters opcode op: handler m68k_op_<name>, running body, base cost c.
void set(unsigned op, const std::string &name, const std::string &body, int c) {
  // Three outcomes: neither string known makes a new handler, both known with the same index
  // reuses it, and anything else is a conflict. A conflict leaves the opcode's earlier entry in
  // place and only sets failed, so one run reports all of them.
  auto n = by_name.find(name);
  auto b = by_body.find(body);
  int idx;
  if (n == by_name.end() && b == by_body.end()) {
    idx = (int)handlers.size();
    handlers.push_back({name, body});
    by_name[name] = idx;
    by_body[body] = idx;
  } else if (n != by_name.end() && b != by_body.end() && n->second == b->second) {
    idx = n->second;
  } else {
    fprintf(stderr, "m68k_names: %s and %s do not pair one to one\n", name.c_str(), body.c_str());
    failed = true;
    return;
  }
  // 36 is reached exactly by a long move between two absolute long addresses, 4 + 16 + 16, and by
  // ORI.L to one, 20 + 16. Negative costs must stay out because main() uses -1 and -2 as markers.
  if (c < 0 || c > 36) {
    fprintf(stderr, "m68k_names: cost %d of %s does not fit the table\n", c, name.c_str());
    failed = true;
  }
  table[op] = idx;
  cost[op] = c;
}

// A family: handler names <mnem>_<size>[_<form>]_<mode>, bodies <tmpl><S, M>::f.
struct family {
  // These are borrowed pointers. Callers that build the text at run time keep the std::string in a
  // local variable until the family has been entered.
  const char *mnem;
  const char *form; // "er", "re" or empty
  const char *tmpl;
};
// With a form the name reads like or_16_er_d, without one like tst_16_d; s is in bytes and the
// name shows bits.
std::string fam_name(const family &f, int s, int m) {
  std::string n = fmt("%s_%d", f.mnem, s * 8);
  if (*f.form) n += fmt("_%s", f.form);
  return n + "_" + mode_name[m];
}
std::string fam_body(const family &f, int s, int m) { return fmt("%s<%d, %s>::f", f.tmpl, s, mode_enum[m]); }

// One bit per addressing mode, named after the 68000 operand classes. PI7 and PD7 must be listed
// wherever PI and PD are allowed for bytes, or the byte forms through A7 would stay illegal.
const unsigned B_D = 1 << D, B_A = 1 << A,
               B_MEMALT = (1 << AI) | (1 << PI) | (1 << PI7) | (1 << PD) | (1 << PD7) | (1 << DI) | (1 << IX) |
                          (1 << AW) | (1 << AL),
               B_PC = (1 << PCDI) | (1 << PCIX), B_I = 1 << I, B_DATALT = B_D | B_MEMALT,
               B_DATA = B_DATALT | B_PC | B_I, B_ALL = B_DATA | B_A, B_ALT = B_DATALT | B_A,
               B_CTRL = (1 << AI) | (1 << DI) | (1 << IX) | (1 << AW) | (1 << AL) | B_PC;

// Addressing mode of the 6-bit field; -1 when it names none.
int mode_of(unsigned ea, int size) {
  // The upper three bits select the mode and the lower three the register, except that mode 7 uses
  // the register bits to pick the absolute, PC-relative and immediate forms.
  unsigned m = (ea >> 3) & 7, r = ea & 7;
  switch (m) {
    case 0: return D;
    case 1: return A;
    case 2: return AI;
    // A byte access through A7 moves the pointer by 2 rather than 1 to keep the stack even, so it
    // gets a mode, and thus a handler, of its own. Words and longs step A7 like the other address
    // registers.
    case 3: return (size == 1 && r == 7) ? PI7 : PI;
    case 4: return (size == 1 && r == 7) ? PD7 : PD;
    case 5: return DI;
    case 6: return IX;
    default: return r == 0 ? AW : r == 1 ? AL : r == 2 ? PCDI : r == 3 ? PCIX : r == 4 ? I : -1;
  }
}

// Effective-address times for byte/word and long operands.
const int ea_bw[NMODES] = {0, 0, 4, 4, 4, 6, 6, 8, 10, 8, 12, 8, 10, 4};
// Long operands take a second bus access, hence 4 more cycles than ea_bw in each memory and
// immediate mode. Both tables follow the order of the mode enum.
const int ea_l[NMODES] = {0, 0, 8, 8, 8, 10, 10, 12, 14, 12, 16, 12, 14, 8};
int eat(int s, int m) { return s == 4 ? ea_l[m] : ea_bw[m]; }

// Indexed by the two-bit size field; its fourth value, 3, marks other instructions, which are
// entered through fam_one() or set().
const int size_of[3] = {1, 2, 4};

// Every (size field, ea) combination of a family whose opcode is
// base | size << 6 | ea.
template <typename CostF> void fam_sized(const family &f, unsigned base, unsigned allowed, CostF c) {
  for (int sf = 0; sf < 3; sf++) {
    int s = size_of[sf];
    for (unsigned e = 0; e < 64; e++) {
      int m = mode_of(e, s);
      if (m < 0 || !(allowed & (1u << m))) continue;
      // Address registers have no byte access, so masks such as B_ALL may include A and this line
      // removes it for bytes.
      if (m == A && s == 1) continue;
      set(base | (sf << 6) | e, fam_name(f, s, m), fam_body(f, s, m), c(s, m));
    }
  }
}
// Here base already holds the size bits, and s only steers the mode, name, body and cost. There is
// no check for A with bytes, so a byte family has to leave A out of its mask.
template <typename CostF> void fam_one(const family &f, unsigned base, int s, unsigned allowed, CostF c) {
  for (unsigned e = 0; e < 64; e++) {
    int m = mode_of(e, s);
    if (m < 0 || !(allowed & (1u << m))) continue;
    set(base | e, fam_name(f, s, m), fam_body(f, s, m), c(s, m));
  }
}
// Passes the register field already shifted to bits 9 to 11: 0, 0x200, up to 0xE00. Callers OR it
// into the opcode and must compare it in shifted form.
template <typename Fn> void each_x(Fn fn) {
  for (unsigned x = 0; x < 8; x++) fn(x << 9);
}

void build_cc(int cc) {
  // Condition 0 is "true", so its DBcc has a body without a condition parameter. The Scc forms
  // entered next leave the A mode free, and that is where the DBcc opcodes lie.
  std::string db = cc == 0 ? "op_dbt" : fmt("op_dbcc<%d>", cc);
  for (unsigned y = 0; y < 8; y++) set(0x50C8 | (cc << 8) | y, fmt("db%s_16", cc_name[cc]), db, 12);
  std::string sn = fmt("s%s", cc_name[cc]), st = fmt("scc<%d>::op", cc);
  family scc = {sn.c_str(), "", st.c_str()};
  fam_one(scc, 0x50C0 | (cc << 8), 1, B_DATALT, [cc](int, int m) { return m == D ? (cc == 0 ? 6 : 4) : 8 + ea_bw[m]; });
  // displacement byte 0: word displacement (_16); 0xFF: the _32 form
  const char *b = cc == 0 ? "bra" : cc == 1 ? "bsr" : cc_name[cc];
  // Each displacement byte gets an entry, though only 0 and 0xFF pick another handler. For
  // condition 7, byte 0 gives beq_16 with body op_bcc<7, 1>, and 0x10 gives beq_8 with op_bcc<7,
  // 0>. Condition 1 encodes BSR, as a branch that is never taken would be of no use.
  for (unsigned d = 0; d < 256; d++) {
    int w = d == 0 ? 1 : d == 0xFF ? 2 : 0;
    std::string name = cc <= 1 ? fmt("%s_%d", b, 8 << w) : fmt("b%s_%d", b, 8 << w);
    std::string body = cc == 1 ? fmt("op_bsr<%d>", w) : fmt("op_bcc<%d, %d>", cc, w);
    set(0x6000 | (cc << 8) | d, name, body, cc == 1 ? 18 : 10);
  }
}

void build_shift(int k, int l) {
  static const char *const ops[4][2] = {{"asr", "asl"}, {"lsr", "lsl"}, {"roxr", "roxl"}, {"ror", "rol"}};
  const char *op = ops[k][l];
  for (unsigned c = 0; c < 8; c++)
    for (int sf = 0; sf < 3; sf++)
      for (unsigned y = 0; y < 8; y++) {
        int s = size_of[sf];
        // For k 1, l 1, c 0, word size and y 0 this gives 0xE148, entered as lsl_16_s. Bit 5,
        // added below, takes the count from a register instead. All values of c share one handler
        // and one cost, so the base cost leaves out any time per shifted bit.
        unsigned code = 0xE000 | (c << 9) | (l << 8) | (sf << 6) | (k << 3) | y;
        set(code, fmt("%s_%d_s", op, s * 8), fmt("shifter<%d, %d>::reg<%d, 0>::f", k, l, s), s == 4 ? 8 : 6);
        set(code | 0x20, fmt("%s_%d_r", op, s * 8), fmt("shifter<%d, %d>::reg<%d, 1>::f", k, l, s), s == 4 ? 8 : 6);
      }
  std::string t = fmt("shifter<%d, %d>::mem", k, l);
  family mem = {op, "", t.c_str()};
  // Memory shifts are word only and use size field 3, which the register forms leave free; the
  // shift type moves up to bits 9 and 10.
  fam_one(mem, 0xE0C0 | (k << 9) | (l << 8), 2, B_MEMALT, [](int, int m) { return 8 + ea_bw[m]; });
}

// K: 0 BTST, 1 BCHG, 2 BCLR, 3 BSET; imm: bit number from an extension word
void build_bit(int k, int imm, unsigned base, unsigned allowed, int dcost, int mbase) {
  static const char *const ops[4] = {"btst", "bchg", "bclr", "bset"};
  for (unsigned e = 0; e < 64; e++) {
    // Decoded as a byte operand because memory bit operations work on bytes. Data registers are
    // used in full, so their names say 32, while the body keeps size 1 for both.
    int m = mode_of(e, 1);
    if (m < 0 || !(allowed & (1u << m))) continue;
    int c = m == D ? dcost : mbase + ea_bw[m];
    // BTST Dn,#imm costs 10, where the general sum would give 4 + 4 = 8. The form with an
    // immediate bit number excludes this operand by its mask.
    if (!imm && k == 0 && m == I) c = 10;
    set(base | e, fmt("%s_%d_%s_%s", ops[k], m == D ? 32 : 8, imm ? "s" : "r", mode_name[m]),
        fmt("bitop<%d, %d>::op<1, %s>::f", k, imm, mode_enum[m]), c);
  }
}

void build_move_dst(int dm, int s, unsigned line) {
  // Writing through predecrement costs 4 here, against 6 when reading in ea_bw. The zeros belong
  // to modes that build() does not pass as a destination.
  static const int dst_bw[NMODES] = {0, 0, 4, 4, 4, 4, 4, 8, 10, 8, 12, 0, 0, 0};
  static const int dst_l[NMODES] = {0, 0, 8, 8, 8, 8, 8, 12, 14, 12, 16, 0, 0, 0};
  static const unsigned field[NMODES] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 7, 7, 7};
  for (unsigned dreg = 0; dreg < 8; dreg++) {
    // Absolute modes share mode field 7 and are told apart by the register field, so each fits one
    // value of dreg. The next checks split byte moves through A7 from the plain modes, so that no
    // opcode is entered under two destination modes.
    if (dm == AW && dreg != 0) continue;
    if (dm == AL && dreg != 1) continue;
    if ((dm == PI7 || dm == PD7) && (s != 1 || dreg != 7)) continue;
    if ((dm == PI || dm == PD) && s == 1 && dreg == 7) continue;
    for (unsigned e = 0; e < 64; e++) {
      int sm = mode_of(e, s);
      if (sm < 0 || (sm == A && s == 1)) continue;
      // The destination has its register above its mode, the reverse of the source field. A word
      // move from d16(A0) to -(A1) is 0x3328, named move_16_pd_di with the destination first, and
      // costs 4 + 8 + 4 = 16.
      unsigned op = line | (dreg << 9) | (field[dm] << 6) | e;
      set(op, fmt("move_%d_%s_%s", s * 8, mode_name[dm], mode_name[sm]),
          fmt("op_move<%d, %s, %s>::f", s, mode_enum[dm], mode_enum[sm]),
          4 + eat(s, sm) + (s == 4 ? dst_l[dm] : dst_bw[dm]));
    }
  }
}

// Register and memory forms of ADDX, SUBX, ABCD, SBCD and CMPM; v: 0 the
// register form, 1 memory, | 2 when Ay is A7, | 4 when Ax is A7 (bytes)
std::string xform(const char *mnem, int s, int v, bool cmpm) {
  // Only odd indices carry a suffix, since A7 matters just for the memory form: v 3 gives _ay7, 5
  // gives _ax7 and 7 gives _axy7. A caller that sets bit 1 or 2 must set bit 0 too.
  static const char *const a7[8] = {"", "", "", "_ay7", "", "_ax7", "", "_axy7"};
  if (cmpm) return fmt("%s_%d%s", mnem, s * 8, a7[v]);
  return fmt("%s_%d_%s%s", mnem, s * 8, v ? "mm" : "rr", a7[v]);
}
void set_x(unsigned op, const char *mnem, const char *tmpl, int s, int v, int c, bool cmpm = false) {
  set(op, xform(mnem, s, v, cmpm), fmt("%s<%d, %d>::f", tmpl, s, v), c);
}

void build() {
  // Has to come first: later calls overwrite these entries, and whatever they leave alone stays
  // illegal. It also makes illegal handler 0.
  for (unsigned op = 0; op < 0x10000; op++) set(op, "illegal", "op_illegal", 0);
  for (unsigned op = 0xA000; op < 0xB000; op++) set(op, "1010", "op_1010", 4);
  for (unsigned op = 0xF000; op < 0x10000; op++) set(op, "1111", "op_1111", 4);

  // ORI ANDI SUBI ADDI EORI CMPI
  auto immc2 = [](int s, int m) { return m == D ? (s == 4 ? 16 : 8) : (s == 4 ? 20 : 12) + eat(s, m); };
  fam_sized({"ori", "", "op_ori"}, 0x0000, B_DATALT, immc2);
  fam_sized({"andi", "", "op_andi"}, 0x0200, B_DATALT,
            [immc2](int s, int m) { return (m == D && s == 4) ? 14 : immc2(s, m); });
  fam_sized({"subi", "", "op_subi"}, 0x0400, B_DATALT, immc2);
  fam_sized({"addi", "", "op_addi"}, 0x0600, B_DATALT, immc2);
  fam_sized({"eori", "", "op_eori"}, 0x0A00, B_DATALT, immc2);
  fam_sized({"cmpi", "", "op_cmpi"}, 0x0C00, B_DATALT,
            [](int s, int m) { return m == D ? (s == 4 ? 14 : 8) : (s == 4 ? 12 : 8) + eat(s, m); });

  // bit instructions, MOVEP
  each_x([](unsigned x) {
    // BTST only reads its operand, so PC-relative and immediate operands are allowed; the other
    // three write back and need an alterable one.
    build_bit(0, 0, 0x0100 | x, B_DATA, 6, 4);
    build_bit(1, 0, 0x0140 | x, B_DATALT, 8, 8);
    build_bit(2, 0, 0x0180 | x, B_DATALT, 10, 8);
    build_bit(3, 0, 0x01C0 | x, B_DATALT, 8, 8);
    // MOVEP sits where the bit instructions would have an address register as operand, a mode
    // their masks exclude.
    for (unsigned y = 0; y < 8; y++) {
      set(0x0108 | x | y, "movep_16_er", "op_movep<2, 0>::f", 16);
      set(0x0148 | x | y, "movep_32_er", "op_movep<4, 0>::f", 24);
      set(0x0188 | x | y, "movep_16_re", "op_movep<2, 1>::f", 16);
      set(0x01C8 | x | y, "movep_32_re", "op_movep<4, 1>::f", 24);
    }
  });
  build_bit(0, 1, 0x0800, B_DATA & ~B_I, 10, 8);
  build_bit(1, 1, 0x0840, B_DATALT, 12, 12);
  build_bit(2, 1, 0x0880, B_DATALT, 14, 12);
  build_bit(3, 1, 0x08C0, B_DATALT, 12, 12);

  // MOVE, MOVEA
  static const unsigned lines[3] = {0x1000, 0x3000, 0x2000};
  for (int sf = 0; sf < 3; sf++) {
    int s = size_of[sf];
    // MOVE does not use the usual size field: its top four bits are 1 for byte, 3 for word and 2
    // for long.
    unsigned line = lines[sf];
    for (int dm : {D, AI, PI, PI7, PD, PD7, DI, IX, AW, AL}) build_move_dst(dm, s, line);
    if (s != 1)
      each_x([s, line](unsigned x) {
        // 0x40 puts mode 1, address register, in the destination field. That is why A is absent
        // from the list of MOVE destinations above.
        fam_one({"movea", "", "op_movea"}, line | x | 0x40, s, B_ALL, [](int s2, int m) { return 4 + eat(s2, m); });
      });
  }

  // line 4
  auto single = [](int s, int m) { return m == D ? (s == 4 ? 6 : 4) : (s == 4 ? 12 : 8) + eat(s, m); };
  fam_sized({"negx", "", "op_negx"}, 0x4000, B_DATALT, single);
  fam_one({"move", "frs", "op_move_frs"}, 0x40C0, 2, B_DATALT, [](int, int m) { return m == D ? 6 : 8 + ea_bw[m]; });
  each_x([](unsigned x) {
    fam_one({"chk", "", "op_chk"}, 0x4180 | x, 2, B_DATA, [](int, int m) { return 10 + ea_bw[m]; });
    fam_one({"lea", "", "op_lea"}, 0x41C0 | x, 4, B_CTRL, [](int, int m) {
      // Replaces the usual operand times, since LEA computes the address without reading what it
      // points to. Zeros mark modes outside B_CTRL.
      static const int c[NMODES] = {0, 0, 4, 0, 0, 0, 0, 8, 12, 8, 12, 8, 12, 0};
      return c[m];
    });
  });
  fam_sized({"clr", "", "op_clr"}, 0x4200, B_DATALT, single);
  fam_sized({"neg", "", "op_neg"}, 0x4400, B_DATALT, single);
  fam_one({"move", "toc", "op_move_toc"}, 0x44C0, 2, B_DATA, [](int, int m) { return 12 + ea_bw[m]; });
  fam_sized({"not", "", "op_not"}, 0x4600, B_DATALT, single);
  fam_one({"move", "tos", "op_move_tos"}, 0x46C0, 2, B_DATA, [](int, int m) { return 12 + ea_bw[m]; });
  fam_one({"nbcd", "", "op_nbcd"}, 0x4800, 1, B_DATALT, [](int, int m) { return m == D ? 6 : 8 + ea_bw[m]; });
  // SWAP and EXT use the data register mode of the base opcodes that PEA and MOVEM have below,
  // whose masks leave that mode out.
  for (unsigned y = 0; y < 8; y++) {
    set(0x4840 | y, "swap_32", "op_swap", 4);
    set(0x4880 | y, "ext_16", "op_ext<2, 0>::f", 4);
    set(0x48C0 | y, "ext_32", "op_ext<4, 0>::f", 4);
  }
  // clang-format off
  fam_one({"pea", "", "op_pea"}, 0x4840, 4, B_CTRL, [](int, int m) {
    static const int c[NMODES] = {0, 0, 12, 0, 0, 0, 0, 16, 20, 16, 20, 16, 20, 0}; return c[m]; });
  // Covers only the start of the instruction for both sizes. The register list is in the extension
  // word, not in the opcode, so time per transferred register cannot be part of this table.
  auto movem_re_c = [](int, int m) { static const int c[NMODES] = {0, 0, 8, 0, 0, 8, 0, 12, 14, 12, 16, 0, 0, 0}; return c[m]; };
  auto movem_er_c = [](int, int m) { static const int c[NMODES] = {0, 0, 12, 12, 0, 0, 0, 16, 18, 16, 20, 16, 18, 0}; return c[m]; };
  // clang-format on
  const unsigned re_modes = (1 << AI) | (1 << PD) | (1 << DI) | (1 << IX) | (1 << AW) | (1 << AL);
  // Loading registers allows postincrement and PC-relative sources, while storing them allows
  // predecrement instead.
  const unsigned er_modes = (1 << AI) | (1 << PI) | (1 << DI) | (1 << IX) | (1 << AW) | (1 << AL) | B_PC;
  fam_one({"movem", "re", "op_movem_re"}, 0x4880, 2, re_modes, movem_re_c);
  fam_one({"movem", "re", "op_movem_re"}, 0x48C0, 4, re_modes, movem_re_c);
  fam_one({"movem", "er", "op_movem_er"}, 0x4C80, 2, er_modes, movem_er_c);
  fam_one({"movem", "er", "op_movem_er"}, 0x4CC0, 4, er_modes, movem_er_c);
  // Cheaper in memory than the single-operand group above because TST does not write back: a word
  // at (A0) costs 4 + 4, against 8 + 4 for CLR.
  fam_sized({"tst", "", "op_tst"}, 0x4A00, B_DATALT, [](int s, int m) { return 4 + eat(s, m); });
  fam_one({"tas", "", "op_tas"}, 0x4AC0, 1, B_DATALT, [](int, int m) { return m == D ? 4 : 14 + ea_bw[m]; });
  // The sixteen vectors share one handler, so neither its name nor its body tells which vector was
  // asked for.
  for (unsigned v = 0; v < 16; v++) set(0x4E40 | v, "trap", "op_trap", 4);
  // With y 7 the operand of LINK and UNLK is the stack pointer they also push or pop through,
  // which gets separate handlers.
  for (unsigned y = 0; y < 8; y++) {
    set(0x4E50 | y, y == 7 ? "link_16_a7" : "link_16", y == 7 ? "op_link_a7" : "op_link", 16);
    set(0x4E58 | y, y == 7 ? "unlk_32_a7" : "unlk_32", y == 7 ? "op_unlk_a7" : "op_unlk", 12);
    set(0x4E60 | y, "move_32_tou", "op_move_tou", 4);
    set(0x4E68 | y, "move_32_fru", "op_move_fru", 4);
  }
  // single-opcode instructions
  // clang-format off
  static const struct { unsigned op; const char *name, *body; int cost; } single_ops[] = {
    {0x003C, "ori_16_toc", "op_logic_ccr<1>", 20}, {0x023C, "andi_16_toc", "op_logic_ccr<0>", 20},
    {0x0A3C, "eori_16_toc", "op_logic_ccr<2>", 20}, {0x007C, "ori_16_tos", "op_logic_sr<1>", 20},
    {0x027C, "andi_16_tos", "op_logic_sr<0>", 20}, {0x0A7C, "eori_16_tos", "op_logic_sr<2>", 20},
    {0x4E70, "reset", "op_reset", 0}, {0x4E71, "nop", "op_nop", 4}, {0x4E72, "stop", "op_stop", 4},
    {0x4E73, "rte_32", "op_rte", 20}, {0x4E75, "rts_32", "op_rts", 16}, {0x4E76, "trapv", "op_trapv", 4},
    {0x4E77, "rtr_32", "op_rtr", 20}, {0x4AFC, "illegal", "op_illegal", 4}};
  // clang-format on
  for (const auto &o : single_ops) set(o.op, o.name, o.body, o.cost);
  fam_one({"jsr", "", "op_jsr"}, 0x4E80, 4, B_CTRL, [](int, int m) {
    static const int c[NMODES] = {0, 0, 16, 0, 0, 0, 0, 18, 22, 18, 20, 18, 22, 0};
    return c[m];
  });
  fam_one({"jmp", "", "op_jmp"}, 0x4EC0, 4, B_CTRL, [](int, int m) {
    static const int c[NMODES] = {0, 0, 8, 0, 0, 0, 0, 10, 14, 10, 12, 10, 14, 0};
    return c[m];
  });

  // line 5: ADDQ SUBQ, then Scc DBcc and line 6 per condition
  each_x([](unsigned x) {
    auto qc = [](int s, int m) {
      return m == D ? (s == 4 ? 8 : 4) : m == A ? (s == 4 ? 8 : 4) : (s == 4 ? 12 : 8) + eat(s, m);
    };
    fam_sized({"addq", "", "op_addq"}, 0x5000 | x, B_ALT, qc);
    // SUBQ.W to an address register costs 8 where ADDQ.W costs 4; the long forms both cost 8.
    fam_sized({"subq", "", "op_subq"}, 0x5100 | x, B_ALT, [qc](int s, int m) { return m == A ? 8 : qc(s, m); });
  });
  for (int cc = 0; cc < 16; cc++) build_cc(cc);

  // line 7
  for (unsigned x = 0; x < 8; x++)
    for (unsigned d = 0; d < 256; d++) set(0x7000 | (x << 9) | d, "moveq_32", "op_moveq", 4);

  // lines 8, 9, B, C, D
  each_x([](unsigned x) {
    // Long operations cost 2 more when the source is a register or immediate: ADD.L (A0),D1 is 6 +
    // 8 = 14, ADD.L #imm,D1 is 8 + 8 = 16 and ADD.W (A0),D1 is 4 + 4 = 8.
    auto er_c = [](int s, int m) { return s == 4 ? ((m == D || m == A || m == I) ? 8 : 6) + ea_l[m] : 4 + ea_bw[m]; };
    auto re_c = [](int s, int m) { return (s == 4 ? 12 : 8) + eat(s, m); };
    // Holds only the operand fetch, so a register source costs 0. The time of a multiply or divide
    // depends on the operand values and would exceed the limit of 36 in set().
    auto md_c = [](int, int m) { return ea_bw[m]; };
    fam_sized({"or", "er", "op_or_er"}, 0x8000 | x, B_DATA, er_c);
    // The form that writes to memory must not accept register modes: those codes belong to SBCD
    // here, and to ABCD, EXG, SUBX and ADDX in the other lines.
    fam_sized({"or", "re", "op_or_re"}, 0x8100 | x, B_MEMALT, re_c);
    fam_one({"divu", "", "op_divu"}, 0x80C0 | x, 2, B_DATA, md_c);
    fam_one({"divs", "", "op_divs"}, 0x81C0 | x, 2, B_DATA, md_c);
    fam_sized({"and", "er", "op_and_er"}, 0xC000 | x, B_DATA, er_c);
    fam_sized({"and", "re", "op_and_re"}, 0xC100 | x, B_MEMALT, re_c);
    fam_one({"mulu", "", "op_mulu"}, 0xC0C0 | x, 2, B_DATA, md_c);
    fam_one({"muls", "", "op_muls"}, 0xC1C0 | x, 2, B_DATA, md_c);
    fam_sized({"sub", "er", "op_sub_er"}, 0x9000 | x, B_ALL, er_c);
    fam_sized({"sub", "re", "op_sub_re"}, 0x9100 | x, B_MEMALT, re_c);
    fam_sized({"add", "er", "op_add_er"}, 0xD000 | x, B_ALL, er_c);
    fam_sized({"add", "re", "op_add_re"}, 0xD100 | x, B_MEMALT, re_c);
    // The word form costs 8 plus the fetch instead of 4, as the whole 32-bit address register is
    // updated even from a word.
    auto adda_c = [](int s, int m) { return s == 4 ? ((m == D || m == A || m == I) ? 8 : 6) + ea_l[m] : 8 + ea_bw[m]; };
    fam_one({"suba", "", "op_suba"}, 0x90C0 | x, 2, B_ALL, adda_c);
    fam_one({"suba", "", "op_suba"}, 0x91C0 | x, 4, B_ALL, adda_c);
    fam_one({"adda", "", "op_adda"}, 0xD0C0 | x, 2, B_ALL, adda_c);
    fam_one({"adda", "", "op_adda"}, 0xD1C0 | x, 4, B_ALL, adda_c);
    fam_sized({"cmp", "", "op_cmp"}, 0xB000 | x, B_ALL, [](int s, int m) { return (s == 4 ? 6 : 4) + eat(s, m); });
    fam_one({"cmpa", "", "op_cmpa"}, 0xB0C0 | x, 2, B_ALL, [](int, int m) { return 6 + ea_bw[m]; });
    fam_one({"cmpa", "", "op_cmpa"}, 0xB1C0 | x, 4, B_ALL, [](int, int m) { return 6 + ea_l[m]; });
    // EOR may write to a data register because line B has only CMPM in this range, and that uses
    // the address register mode.
    fam_sized({"eor", "", "op_eor"}, 0xB100 | x, B_DATALT,
              [](int s, int m) { return m == D ? (s == 4 ? 8 : 4) : (s == 4 ? 12 : 8) + eat(s, m); });
    for (unsigned y = 0; y < 8; y++) {
      // x is still shifted, hence the comparison with 7 << 9. For x 0xE00 and y 7, v is 6 and vm
      // 7, so the byte SUBX at 0x9F0F becomes subx_8_mm_axy7.
      int v = (y == 7 ? 2 : 0) | (x == (7 << 9) ? 4 : 0);
      int vm = 1 | v;
      for (int sf = 0; sf < 3; sf++) {
        int s = size_of[sf];
        unsigned so = sf << 6;
        // Words and longs step A7 like any other register, so they drop the A7 bits and keep the
        // plain memory form.
        int xv = s == 1 ? vm : 1;
        set_x(0xB108 | x | so | y, "cmpm", "op_cmpm", s, xv, s == 4 ? 20 : 12, true);
        set_x(0x9100 | x | so | y, "subx", "op_subx", s, 0, s == 4 ? 8 : 4);
        set_x(0xD100 | x | so | y, "addx", "op_addx", s, 0, s == 4 ? 8 : 4);
        set_x(0x9108 | x | so | y, "subx", "op_subx", s, xv, s == 4 ? 30 : 18);
        set_x(0xD108 | x | so | y, "addx", "op_addx", s, xv, s == 4 ? 30 : 18);
      }
      set_x(0x8100 | x | y, "sbcd", "op_sbcd", 1, 0, 6);
      set_x(0x8108 | x | y, "sbcd", "op_sbcd", 1, vm, 18);
      set_x(0xC100 | x | y, "abcd", "op_abcd", 1, 0, 6);
      set_x(0xC108 | x | y, "abcd", "op_abcd", 1, vm, 18);
      set(0xC140 | x | y, "exg_32_dd", "op_exg<0>", 6);
      set(0xC148 | x | y, "exg_32_aa", "op_exg<1>", 6);
      set(0xC188 | x | y, "exg_32_da", "op_exg<2>", 6);
    }
  });

  // line E
  for (int k = 0; k < 4; k++) {
    build_shift(k, 0);
    build_shift(k, 1);
  }
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: m68k_names <output dir>\n");
    return 2;
  }
  build();
  // Handlers every opcode has been taken away from are not part of the map.
  std::vector<int> used(handlers.size(), 0), renum(handlers.size(), -1);
  // Marks the handlers some opcode still points to; only these get a new number, so the -1 entries
  // in renum are not looked up later.
  for (int op = 0; op < 65536; op++) used[table[op]] = 1;
  std::vector<handler> live;
  for (size_t i = 0; i < handlers.size(); i++)
    if (used[i]) {
      renum[i] = (int)live.size();
      live.push_back(handlers[i]);
    }
  // Guards against an edit that adds, loses or merges handlers by accident. A deliberate change to
  // the set needs this number and the message updated.
  if (live.size() != 1701) {
    fprintf(stderr, "m68k_names: %zu distinct handlers, 1701 expected\n", live.size());
    failed = true;
  }
  // Checked before either file is opened, so a refused map leaves earlier output as it was.
  if (failed) return 1;

  std::string dir = argv[1];
  FILE *f = fopen((dir + "/m68k_ops.inc").c_str(), "w");
  if (!f) {
    perror("m68k_ops.inc");
    return 1;
  }
  // the base cost a handler charges itself: its opcodes', or -1 where they differ
  std::vector<int> own(live.size(), -2);
  // -2 means no opcode seen yet. The illegal handler starts with 0, meets cost 4 at 0x4AFC and
  // turns to -1; since costs are not negative, it then stays -1.
  for (int op = 0; op < 65536; op++) {
    int &c = own[renum[table[op]]];
    c = c == -2 || c == cost[op] ? cost[op] : -1;
  }
  fprintf(f, "// Generated by m68k_names: one line per opcode handler.\n");
  // The position of a line is the handler index used in the map file, so both files must come from
  // the same run and keep their order.
  for (size_t i = 0; i < live.size(); i++)
    fprintf(f, "M68K_OP(m68k_op_%s, %d, %s)\n", live[i].name.c_str(), own[i], live[i].body.c_str());
  // Output is buffered, so a full disk may show up only when the file is closed.
  if (fclose(f)) return 1;

  f = fopen((dir + "/m68k_opmap.inc").c_str(), "w");
  if (!f) {
    perror("m68k_opmap.inc");
    return 1;
  }
  fprintf(f, "// Generated by m68k_names: {first opcode, last opcode, handler, cost in 68000 cycles}.\n");
  // A run ends when either the handler or the cost changes. 0x4AFC shares the illegal handler with
  // its neighbours but costs 4 instead of 0, so it gets the line {0x4afc, 0x4afc, 0, 4}. Runs are
  // ascending and cover all opcodes without gaps.
  for (int op = 0; op < 65536;) {
    int last = op;
    while (last + 1 < 65536 && table[last + 1] == table[op] && cost[last + 1] == cost[op]) last++;
    fprintf(f, "{0x%04x, 0x%04x, %d, %d},\n", op, last, renum[table[op]], cost[op]);
    op = last + 1;
  }
  if (fclose(f)) return 1;
  return 0;
}
