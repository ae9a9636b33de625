// Single-step vector harness for the Z80.
//
// Each vector gives the registers and memory before and after one instruction,
// its port accesses and its length in T-states. The core runs it on a flat
// 64 KB memory and port space and every register, F, WZ, IFF1/IFF2, IM, R,
// memory, port access and the T-states (master cycles / 15) are compared.
//
// Where this core deliberately differs from the real chip the expected values
// are rewritten to what this core does, by the rules in the list below; any
// other mismatch is a failure.
#include "z80_vectors.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>

#include "z80/z80.h"

namespace {

// clang-format off
enum {
  // The order is the column order of the init and final lines, which parse_values fills by index.
  // reg_names must follow the same order, and R_COUNT sizes the register arrays.
  R_PC, R_SP, R_A, R_B, R_C, R_D, R_E, R_F, R_H, R_L, R_I, R_R, R_EI, R_WZ, R_IX, R_IY,
  R_AF_, R_BC_, R_DE_, R_HL_, R_IM, R_P, R_Q, R_IFF1, R_IFF2, R_COUNT
};
const char *const reg_names[R_COUNT] = {
  "pc", "sp", "a", "b", "c", "d", "e", "f", "h", "l", "i", "r", "ei", "wz", "ix", "iy",
  "af'", "bc'", "de'", "hl'", "im", "p", "q", "iff1", "iff2"
};
// clang-format on

struct port_access {
  unsigned port, value;
  char dir;
  // Lets check_case compare whole access lists, so order, port, value and direction must all
  // agree.
  bool operator==(const port_access &o) const { return port == o.port && value == o.value && dir == o.dir; }
};

// Both memory lists hold address and value pairs: ram is loaded before the run, finalram is
// expected after it. Registers start at zero, so a vector without a final line is checked against
// zeros.
struct vector_case {
  std::string name;
  unsigned init[R_COUNT] = {};
  unsigned final_[R_COUNT] = {};
  std::vector<std::pair<unsigned, unsigned>> ram, finalram;
  std::vector<port_access> ports;
  int cycles = 0;
};

// This is only text for reports; the rules themselves are code in apply_differences, and the two
// must be changed together.
const std::vector<z80_vector_difference> differences = {
    {"INI, IND, INIR, INDR cost 4 T more",
     "the memory write is made 4 T after the port read, so each pass costs 20 T (25 T while repeating) "
     "instead of 16 T (21 T)"},
    {"IXH, IXL, IYH, IYL forms cost 1 T more",
     "the undocumented index-half forms cost 9 T, and LD IXH,n / LD IXL,n 12 T"},
    {"IN r,(C) and OUT (C),r leave WZ alone for r other than A", "only IN A,(C) and OUT (C),A set WZ to BC + 1"},
    {"F5/F3 (and H, P/V for INIR/OTIR) of repeating block instructions",
     "a repeating pass sets the flags exactly as the single form does; the real chip takes bits 5 and 3 "
     "from the PC it moves back (and adjusts H and P/V of the I/O forms)"},
    {"WZ of repeating INIR, INDR, OTIR, OTDR",
     "the repetition does not change WZ; it keeps the value the single form gives it"},
    {"SCF and CCF bits 5 and 3",
     "bits 5 and 3 are the OR of the old F bits and those of A, whatever the previous instruction "
     "did to F (the real chip looks at whether the previous instruction changed F)"},
    {"PC on HALT",
     "HALT leaves PC on the 0x76 byte and re-executes it each pass; accepting an interrupt moves PC past it"},
    {"p and q are not compared",
     "the core keeps no record of whether the previous instruction was LD A,I/R or changed F"},
    {"R on interrupt acceptance and redundant prefixes (not in single-step vectors)",
     "acceptance does not advance R; a chain of DD/FD prefixes advances R by 2 in all, and a chain "
     "longer than 16 prefix bytes ends its step once the run's target is reached"},
};

// The core's callbacks take no context pointer, so the machine under test lives in these shared
// variables. run_case resets them for each vector, and only one vector can run at a time.
u8 mem[0x10000];
u8 *pages[64];
std::vector<port_access> port_log;
// Points into the vector being run, which must outlive the run.
const std::vector<port_access> *port_script;
size_t port_read_pos;
std::vector<unsigned> writes;

unsigned char vec_readmem(unsigned int a) { return mem[a & 0xFFFF]; }
void vec_writemem(unsigned int a, unsigned char v) {
  mem[a & 0xFFFF] = v;
  writes.push_back(a & 0xFFFF);
}
// Write entries in the script are skipped. When no read is left the core gets 0xFF, and the extra
// logged read makes the port comparison fail.
unsigned char vec_readport(unsigned int port) {
  unsigned v = 0xFF;
  // Reads return the values of the vector's read accesses, in order.
  while (port_read_pos < port_script->size()) {
    const port_access &p = (*port_script)[port_read_pos++];
    if (p.dir == 'r') {
      v = p.value;
      break;
    }
  }
  port_log.push_back({port & 0xFFFF, v, 'r'});
  return (u8)v;
}
void vec_writeport(unsigned int port, unsigned char v) { port_log.push_back({port & 0xFFFF, v, 'w'}); }

int vec_ack(int) { return -1; }

// Needs R_COUNT hex values and fails on a shorter line; extra values are ignored.
bool parse_values(const std::string &rest, unsigned *out) {
  std::istringstream in(rest);
  for (int i = 0; i < R_COUNT; i++) {
    std::string tok;
    if (!(in >> tok)) return false;
    out[i] = (unsigned)strtoul(tok.c_str(), nullptr, 16);
  }
  return true;
}

// Tokens are hex, so 1000=3e becomes address 0x1000 with value 0x3E. A token without an equals
// sign is skipped.
void parse_ram(const std::string &rest, std::vector<std::pair<unsigned, unsigned>> &out) {
  std::istringstream in(rest);
  std::string tok;
  while (in >> tok) {
    size_t eq = tok.find('=');
    if (eq == std::string::npos) continue;
    out.push_back({(unsigned)strtoul(tok.substr(0, eq).c_str(), nullptr, 16) & 0xFFFF,
                   (unsigned)strtoul(tok.substr(eq + 1).c_str(), nullptr, 16) & 0xFF});
  }
}

// The last character is the direction: 10fe=ffr is a read of 0xFF from port 0x10FE. A token needs
// at least one character of value before that letter.
void parse_ports(const std::string &rest, std::vector<port_access> &out) {
  std::istringstream in(rest);
  std::string tok;
  while (in >> tok) {
    size_t eq = tok.find('=');
    if (eq == std::string::npos || tok.size() < eq + 3) continue;
    char dir = tok.back();
    out.push_back({(unsigned)strtoul(tok.substr(0, eq).c_str(), nullptr, 16) & 0xFFFF,
                   (unsigned)strtoul(tok.substr(eq + 1, tok.size() - eq - 2).c_str(), nullptr, 16) & 0xFF, dir});
  }
}

// Lines before the first test line and unknown keys are ignored. An unreadable file or a short
// register line fails the whole file, not just one vector.
bool load_file(const std::string &path, std::vector<vector_case> &cases) {
  std::ifstream f(path);
  if (!f) return false;
  std::string line;
  vector_case *cur = nullptr;
  while (std::getline(f, line)) {
    size_t sp = line.find(' ');
    std::string key = line.substr(0, sp);
    std::string rest = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (key == "test") {
      cases.emplace_back();
      // Growing the vector can move its elements, so the pointer is taken again after each
      // addition.
      cur = &cases.back();
      cur->name = rest;
    } else if (!cur) {
      continue;
    } else if (key == "init") {
      if (!parse_values(rest, cur->init)) return false;
    } else if (key == "final") {
      if (!parse_values(rest, cur->final_)) return false;
    } else if (key == "ram") {
      parse_ram(rest, cur->ram);
    } else if (key == "finalram") {
      parse_ram(rest, cur->finalram);
    } else if (key == "ports") {
      parse_ports(rest, cur->ports);
    } else if (key == "cycles") {
      cur->cycles = atoi(rest.c_str());
    }
  }
  return true;
}

// Sign and bits 5 and 3 are copied from the value, and Z is set for zero: 0 gives 0x40 and 0xFF
// gives 0xA8.
u8 sz_of(u8 v) { return (u8)((v & 0xA8) | (v ? 0 : 0x40)); }
bool even_parity(unsigned v) { return !(__builtin_popcount(v & 0xFF) & 1); }

// Flags of the block I/O instructions as the single forms set them.
u8 io_block_flags(u8 v, unsigned k, u8 b) {
  // Here v is the byte moved, k the sum whose carry sets H and C, and b the B register after its
  // decrement. With v 0x90, k 0x103 and b 1, bit 7 of v gives 0x02, the carry gives 0x11 and 3 ^ 1
  // = 2 has odd parity, so the result is 0x13.
  return (u8)(sz_of(b) | ((v & 0x80) ? 0x02 : 0) | (k > 0xFF ? 0x11 : 0) | (even_parity((k & 7) ^ b) ? 0x04 : 0));
}

// Takes the opcode after a DD or FD prefix and tells whether it names H or L as a register.
// Operand code 6 is the memory form, where H and L keep their plain meaning: 0x7C counts, 0x66
// does not.
bool is_index_half_form(unsigned op) {
  if (op == 0x24 || op == 0x25 || op == 0x2C || op == 0x2D || op == 0x26 || op == 0x2E) return true;
  unsigned y = (op >> 3) & 7, z = op & 7;
  if (op >= 0x40 && op < 0x80 && op != 0x76) {
    if (y == 6 || z == 6) return false;
    return y == 4 || y == 5 || z == 4 || z == 5;
  }
  if (op >= 0x80 && op < 0xC0) return z == 4 || z == 5;
  return false;
}

// Rewrites the expected final state where this core deliberately differs.
// Returns true when a rule applied.
bool apply_differences(const vector_case &v, unsigned *exp, int &cycles) {
  // An unlisted address reads as 0, matching the cleared memory in run_case. The mask lets an
  // instruction wrap from 0xFFFF to 0.
  auto initmem = [&](unsigned a) -> unsigned {
    for (auto &e : v.ram)
      if (e.first == (a & 0xFFFF)) return e.second;
    return 0;
  };
  auto finalmem = [&](unsigned a) -> unsigned {
    for (auto &e : v.finalram)
      if (e.first == (a & 0xFFFF)) return e.second;
    return 0;
  };
  const unsigned *in = v.init;
  unsigned pc = in[R_PC];
  unsigned b0 = initmem(pc), b1 = initmem(pc + 1);
  bool applied = false;

  // p and q are not modelled: a vector that expects either counts as one
  // passing under that difference.
  if (exp[R_P] || exp[R_Q]) applied = true;
  // run_case reports 0 for both, so the comparison of these two slots passes.
  exp[R_P] = 0;
  exp[R_Q] = 0;

  if (b0 == 0x76 || ((b0 == 0xDD || b0 == 0xFD) && b1 == 0x76)) {
    // For a HALT at 0x1000 the expected PC goes from 0x1001 to 0x1000; with a prefix at 0x1000 it
    // goes from 0x1002 to 0x1001, the 0x76 byte itself.
    exp[R_PC] = (exp[R_PC] - 1) & 0xFFFF;
    applied = true;
  }
  unsigned scf = (b0 == 0xDD || b0 == 0xFD) ? b1 : b0;
  if (scf == 0x37 || scf == 0x3F) {
    // With 0x08 set in the old F and 0x20 in A, both bits are expected. The vector counts as
    // documented only if its own value differs.
    unsigned f53 = (in[R_F] | in[R_A]) & 0x28;
    if ((exp[R_F] & 0x28) != f53) {
      exp[R_F] = (exp[R_F] & ~0x28u) | f53;
      applied = true;
    }
  }
  if ((b0 == 0xDD || b0 == 0xFD) && b1 != 0xCB && is_index_half_form(b1)) {
    // An 8 T register form becomes 9 T, and the 11 T load of an immediate becomes 12 T.
    cycles += 1;
    applied = true;
  }
  if (b0 == 0xED) {
    unsigned op = b1;
    // Low bits 0 and 1 select IN r,(C) and OUT (C),r, and bits 3-5 the register, where 7 is A. So
    // 0x40 gets its starting WZ back, while 0x78 keeps the vector's value.
    if (op >= 0x40 && op < 0x80 && (op & 7) <= 1 && ((op >> 3) & 7) != 7) {
      if (exp[R_WZ] != in[R_WZ]) {
        exp[R_WZ] = in[R_WZ];
        applied = true;
      }
    }
    if (op == 0xA2 || op == 0xAA || op == 0xB2 || op == 0xBA) {
      cycles += 4;
      applied = true;
    }
    bool block = (op >= 0xB0 && op <= 0xB3) || (op >= 0xB8 && op <= 0xBB);
    // A pass that will repeat ends with PC back on the instruction. The last pass ends two bytes
    // further on and keeps the vector's flags.
    bool repeating = block && exp[R_PC] == pc;
    if (repeating) {
      unsigned kind = op & 3;
      // Bit 3 of the opcode separates the decrementing forms: 0xB0 steps up, 0xB8 steps down.
      int dir = (op & 8) ? -1 : 1;
      unsigned f = exp[R_F];
      if (kind == 0) { // LDIR, LDDR
        // The copied byte is taken from its destination in the final memory and added to A. Bit 1
        // of the sum goes to flag bit 5 and bit 3 stays: a sum of 0x0A sets both.
        unsigned n = finalmem(in[R_D] << 8 | in[R_E]) + in[R_A];
        f = (f & ~0x28u) | ((n & 2) ? 0x20 : 0) | (n & 0x08);
      } else if (kind == 1) { // CPIR, CPDR
        unsigned val = initmem(in[R_H] << 8 | in[R_L]);
        unsigned r = (in[R_A] - val) & 0xFF;
        // The half carry is subtracted from the compare result first. A 0x10 against 0x01 gives
        // 0x0F with a half borrow, so 0x0E supplies the two bits.
        unsigned k = (f & 0x10) ? ((r - 1) & 0xFF) : r;
        f = (f & ~0x28u) | ((k & 2) ? 0x20 : 0) | (k & 0x08);
      } else {
        unsigned val = 0;
        for (auto &p : v.ports) val = p.value;
        u8 newb = (u8)(in[R_B] - 1);
        // Input adds the stepped C to the byte, output the stepped L; each step wraps within 8
        // bits before the addition, so only the sum can carry.
        unsigned k = kind == 2 ? val + ((in[R_C] + dir) & 0xFF) : val + ((in[R_L] + dir) & 0xFF);
        f = io_block_flags((u8)val, k, newb);
        // Input uses BC from before B is decremented, output from after. With BC at 0x0210, INIR
        // expects WZ 0x0211 and OTIR expects 0x0111.
        unsigned bc = kind == 2 ? (in[R_B] << 8 | in[R_C]) : ((unsigned)newb << 8 | in[R_C]);
        unsigned wz = (bc + dir) & 0xFFFF;
        if (exp[R_WZ] != wz) {
          exp[R_WZ] = wz;
          applied = true;
        }
      }
      if (exp[R_F] != f) {
        exp[R_F] = f;
        applied = true;
      }
    }
  }
  return applied;
}

void set_pair(z80_pair &p, unsigned v) {
  // The whole cell is cleared first, so nothing from the previous vector stays outside the 16-bit
  // word.
  p.cell = 0;
  p.w.word = (u16)v;
}

// Pairs compared as words, and pairs compared as two halves.
struct word_reg {
  int id;
  z80_pair *pair;
};
struct half_reg {
  int hi, lo;
  z80_pair *pair;
};
// These two tables point into the global Z80 state and serve both to load the registers and to
// read them back, so an entry added here covers both directions.
const word_reg word_regs[] = {
    {R_PC, &Z80.pc},      {R_SP, &Z80.sp},      {R_IX, &Z80.ix},      {R_IY, &Z80.iy},      {R_WZ, &Z80.wz},
    {R_AF_, &Z80.af_alt}, {R_BC_, &Z80.bc_alt}, {R_DE_, &Z80.de_alt}, {R_HL_, &Z80.hl_alt},
};
const half_reg half_regs[] = {
    {R_A, R_F, &Z80.af},
    {R_B, R_C, &Z80.bc},
    {R_D, R_E, &Z80.de},
    {R_H, R_L, &Z80.hl},
};

struct run_result {
  unsigned regs[R_COUNT];
  int cycles;
};

// Loads the vector into the global core, runs one instruction and reads the state back. Memory,
// logs and registers are all set again each time, because the core keeps its state between calls.
// The caller reads mem, writes and port_log afterwards, before the next run.
run_result run_case(const vector_case &v) {
  memset(mem, 0, sizeof(mem));
  for (auto &e : v.ram) mem[e.first] = (u8)e.second;
  for (int i = 0; i < 64; i++) {
    // The 64 pages of 1 KB lie on the same array the callbacks use, so both ways in see the same
    // bytes.
    pages[i] = mem + i * 1024;
    z80_readmap[i] = pages[i];
    z80_writemap[i] = pages[i];
  }
  z80_readmem = vec_readmem;
  z80_writemem = vec_writemem;
  z80_readport = vec_readport;
  z80_writeport = vec_writeport;
  port_log.clear();
  port_script = &v.ports;
  port_read_pos = 0;
  writes.clear();

  const unsigned *in = v.init;
  z80_cycle_ratio = CYCLE_RATIO_ONE;
  for (auto &w : word_regs) set_pair(*w.pair, in[w.id]);
  for (auto &h : half_regs) set_pair(*h.pair, in[h.hi] << 8 | in[h.lo]);
  Z80.i = (u8)in[R_I];
  Z80.r = (u8)in[R_R];
  // Refresh counts only the low 7 bits of R, so bit 7 is kept apart here and joined again when the
  // result is read.
  Z80.r_bit7 = (u8)(in[R_R] & 0x80);
  Z80.ei_delay = (u8)(in[R_EI] != 0);
  Z80.im = (u8)in[R_IM];
  Z80.iff1 = (u8)(in[R_IFF1] != 0);
  Z80.iff2 = (u8)(in[R_IFF2] != 0);
  // No interrupt is pending and no halt carries over, so nothing but the instruction itself can
  // run.
  Z80.halted = 0;
  Z80.irq_line = 0;
  Z80.nmi_line = 0;
  Z80.irq_ack = vec_ack;
  Z80.cycle_count = 0;

  // A target of one master cycle is less than any instruction takes, so the core stops after the
  // first one.
  z80_run(1);

  run_result r;
  unsigned *o = r.regs;
  for (auto &w : word_regs) o[w.id] = w.pair->w.word;
  for (auto &h : half_regs) {
    o[h.hi] = h.pair->b.hi;
    o[h.lo] = h.pair->b.lo;
  }
  o[R_I] = Z80.i;
  o[R_R] = (Z80.r & 0x7F) | Z80.r_bit7;
  o[R_EI] = Z80.ei_delay;
  o[R_IM] = Z80.im;
  o[R_P] = 0;
  o[R_Q] = 0;
  o[R_IFF1] = Z80.iff1;
  o[R_IFF2] = Z80.iff2;
  r.cycles = (int)(Z80.cycle_count / Z80_MCLK_PER_CYCLE);
  // A count that is not a whole number of T-states becomes -1, which makes the cycle check fail
  // instead of being rounded away; at 15 per T-state, 60 is 4 T.
  if (Z80.cycle_count % Z80_MCLK_PER_CYCLE) r.cycles = -1;
  return r;
}

// Checks one vector; returns 0 on a mismatch, 1 on an exact match and 2 on a
// match that needed a documented difference.
int check_case(const vector_case &v, std::string *why) {
  // The expected state is copied because apply_differences edits it while the vector itself stays
  // unchanged.
  unsigned exp[R_COUNT];
  memcpy(exp, v.final_, sizeof(exp));
  int cycles = v.cycles;
  bool documented = apply_differences(v, exp, cycles);
  run_result got = run_case(v);

  std::ostringstream msg;
  bool ok = true;
  // Mismatches are collected rather than stopping at the first, so one message shows all the
  // registers, memory and ports that are off.
  for (int i = 0; i < R_COUNT; i++) {
    if (got.regs[i] != exp[i]) {
      ok = false;
      char buf[64];
      snprintf(buf, sizeof(buf), " %s=%x (want %x)", reg_names[i], got.regs[i], exp[i]);
      msg << buf;
    }
  }
  if (got.cycles != cycles) {
    ok = false;
    msg << " cycles=" << got.cycles << " (want " << cycles << ")";
  }
  for (auto &e : v.finalram) {
    if (mem[e.first] != e.second) {
      ok = false;
      char buf[64];
      snprintf(buf, sizeof(buf), " [%04x]=%02x (want %02x)", e.first, mem[e.first], e.second);
      msg << buf;
    }
  }
  // Comparing finalram alone would miss a write to an address the vector does not list, so each
  // logged write must be listed there.
  for (unsigned a : writes) {
    bool listed = std::any_of(v.finalram.begin(), v.finalram.end(),
                              [&](const std::pair<unsigned, unsigned> &e) { return e.first == a; });
    if (!listed) {
      ok = false;
      char buf[48];
      snprintf(buf, sizeof(buf), " stray write at %04x", a);
      msg << buf;
    }
  }
  // Read values came from the vector itself, so for reads this mainly tests the port number and
  // the order.
  if (!(port_log == v.ports)) {
    ok = false;
    msg << " ports:";
    for (auto &p : port_log) {
      char buf[32];
      snprintf(buf, sizeof(buf), " %04x=%02x%c", p.port, p.value, p.dir);
      msg << buf;
    }
    msg << " (want";
    for (auto &p : v.ports) {
      char buf[32];
      snprintf(buf, sizeof(buf), " %04x=%02x%c", p.port, p.value, p.dir);
      msg << buf;
    }
    msg << ")";
  }
  if (!ok) {
    if (why) *why = v.name + ":" + msg.str();
    return 0;
  }
  return documented ? 2 : 1;
}

} // namespace

const std::vector<z80_vector_difference> &z80_vector_differences() { return differences; }

z80_vector_totals z80_run_vector_file(const std::string &path, std::vector<std::string> *failures) {
  z80_vector_totals t;
  std::vector<vector_case> cases;
  if (!load_file(path, cases)) {
    // A file that cannot be loaded counts as one failure and leaves the file count at 0.
    t.failed = 1;
    if (failures) failures->push_back(path + ": unreadable or malformed");
    return t;
  }
  // The core is set up once per process, on the first file that loads; run_case resets what each
  // vector needs.
  static bool initialised = false;
  if (!initialised) {
    z80_init(nullptr, vec_ack);
    initialised = true;
  }
  t.files = 1;
  for (auto &v : cases) {
    std::string why;
    int r = check_case(v, &why);
    if (r == 0) {
      t.failed++;
      if (failures) failures->push_back(why);
    } else {
      t.passed++;
      // Documented matches are also counted as passed, so passed plus failed is the number of
      // vectors.
      if (r == 2) t.documented++;
    }
  }
  return t;
}

z80_vector_totals z80_run_vector_folder(const std::string &folder, bool verbose) {
  z80_vector_totals total;
  std::vector<std::string> names;
  // A folder that cannot be opened gives no names and so a total of 0 files, which the caller can
  // test for.
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".txt") == 0 && n != "LICENSE.txt") names.push_back(n);
    }
    closedir(d);
  }
  // readdir returns names in no fixed order, so sorting keeps the report the same from run to run.
  std::sort(names.begin(), names.end());
  if (verbose) {
    printf("documented differences from the real chip:\n");
    for (auto &d : differences) printf("  - %s: %s\n", d.name, d.reason);
  }
  for (auto &n : names) {
    std::vector<std::string> failures;
    z80_vector_totals t = z80_run_vector_file(folder + "/" + n, &failures);
    total.files += t.files;
    total.passed += t.passed;
    total.documented += t.documented;
    total.failed += t.failed;
    if (verbose) {
      printf("%-16s %3d passed, %3d failed%s\n", n.c_str(), t.passed, t.failed,
             t.documented ? " (documented differences used)" : "");
      // At most three messages are printed per file, but the counts include every failure.
      for (size_t i = 0; i < failures.size() && i < 3; i++) printf("    %s\n", failures[i].c_str());
    }
  }
  if (verbose) {
    printf("%d files, %d vectors with documented differences\n", total.files, total.documented);
    printf("%d passed, %d failed\n", total.passed, total.failed);
  }
  return total;
}
