// Single-step vectors for the main 68000.
//
// Each vector gives the registers and memory before and after one
// instruction on the real chip. The core starts the instruction at pc - 4
// (it has no prefetch queue) and must reproduce the final state: every
// register, SR, all memory listed, no other write, and the cycle count.
//
// Memory outside the vector's list is filled with a poison pattern from a
// fixed seed (printed with a failure) before every vector, and the record
// of the processor is restored whole, so no vector sees what another left
// and the order they run in changes nothing. A word the vector lists only
// after the instruction held 0 on the chip: each of its bytes must be the
// vector's, or, where the vector shows 0 and the core did not write it,
// still the poison.
//
// Where the processor's design deliberately differs from the chip, the
// harness checks the design's own result instead. These are the only
// differences allowed, each with its reason:
//
//  1. Address errors. D0-D7, A0-A7, USP, SR with its flags, the vector
//     taken, all memory and the 14-byte frame are compared, and the cost
//     must be exactly 50 cycles (the fault replaces the instruction's own
//     cost). Only these differ:
//     a. the stacked PC: the design stacks the address after the words the
//        instruction fetched, the chip one that follows its prefetch; it
//        must lie 2 to 10 bytes past the instruction's start;
//     b. bits 5-15 of the status word, which the chip fills from its
//        instruction register and the design leaves 0;
//     c. the R/W bit of CLR and MOVE from SR: the chip reads before it
//        writes, the design only writes;
//     d. the (An)+ or -(An) step of the operands: the design makes it before
//        the access, the chip undoes it at the fault; a long -(An) read the
//        chip starts at the low word, so its access address is 2 higher;
//     e. MOVE.L with a faulting destination write: the design stores the
//        flags before the write, the chip after it;
//     f. the instruction word of some MOVE faults: the chip stacks a word it
//        has prefetched from the instruction, the design the opcode;
//     g. a frame push at an odd stack pointer faults again: the design
//        halts at once (nothing written, the time slice ended, pc past the
//        opcode), the chip had an even stack pointer for its frame;
//     h. UNLK in user mode has set A7 = An + 4 before its read faults.
//  2. Program-space reads are never checked (program fetches go through
//     the bank's base pointer, which has no fault path): a branch, jump or
//     return to an odd address and an odd PC-relative source operand are
//     no address errors, while the chip takes vector 3 for them. Those
//     vectors are run and compared with the chip's state at its fault, its
//     frame undone (the frame's words must still hold what was there
//     before): data and address registers, USP, the supervisor stack, SR
//     and memory.
//     a. A branch must arrive at the faulting address. DBcc has decremented
//        its counter and JSR pushed its return address, which the chip had
//        not done yet.
//     b. An odd PC-relative source: only a vector whose decoded operand
//        address, (d16,PC) or (d8,PC,Xn), is odd and is the chip's faulting
//        address counts here. The design completes the instruction with the
//        aligned word there, so what the completion changes is not compared
//        with the chip: what depends on the operand's value (the
//        instruction is run again with other bytes there, and what changes
//        is left out, with the flags it computes, and all of SR for MOVE to
//        SR), the (An)+ or -(An) step of a MOVE destination (checked as
//        that step) and pc (past the instruction). A CHK or division that
//        traps whatever the operand has its trap frame checked instead.
//        Where the destination write is odd too, the design faults there
//        (item 1 with the flags and the frame's access fields open).
//     The cycles of such vectors are the chip's fault timing and are not
//     compared.
//  3. Undefined flags get fixed values, masked only where the chip leaves
//     them undefined: N and V of ABCD, SBCD and NBCD; N and Z of a division
//     overflow; N, Z and V of a division by zero (also in its stacked SR);
//     N of a CHK that does not trap.
//  4. The design's own costs, compared exactly: TRAP 38; TRAPV 38 when it
//     traps; a trapping CHK its table cost plus 40; line 1010
//     and 1111 4; STOP in supervisor mode ends the time slice exactly at
//     its target (in user mode the privilege violation's 34); TAS on memory
//     the read-modify-write time, on a register 4; ADDQ.W #q,An 4; ANDI.L
//     #,Dn 14; BCHG/BCLR/BSET on a register the published maximum (8 or 10,
//     12 or 14 with an immediate).
//  5. TAS on memory does not write the byte back.
//  6. LINK A7 pushes the already lowered A7; STOP leaves pc just after its
//     immediate word.
//  7. No trace exception is ever taken: T is only kept in SR.
#include "vectors.h"
#include "m68k/m68k.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <vector>

namespace {

u8 *flat;   // 16 MB, host-order words
u8 *poison; // what flat holds outside a run
u32 poison_seed = 0x5A17C0DE;
std::vector<u32> written; // word addresses written during a step
std::vector<u32> bytes;   // byte addresses written during a step
std::vector<u32> touched; // word addresses to restore from the poison

// clang-format off
u32 rd8(u32 a) { return flat[(a & 0xFFFFFF) ^ 1]; }
u32 rd16(u32 a) { u16 v; memcpy(&v, flat + (a & 0xFFFFFE), 2); return v; }
void note(u32 a) { written.push_back(a & 0xFFFFFE); touched.push_back(a & 0xFFFFFE); }
void wr8(u32 a, u32 d) { flat[(a & 0xFFFFFF) ^ 1] = (u8)d; note(a); bytes.push_back(a & 0xFFFFFF); }
void wr16(u32 a, u32 d) { u16 v = (u16)d; memcpy(flat + (a & 0xFFFFFE), &v, 2); note(a); bytes.push_back(a & 0xFFFFFE); bytes.push_back((a & 0xFFFFFE) | 1); }
void set_word(u32 a, u32 v) { u16 w = (u16)v; memcpy(flat + (a & 0xFFFFFE), &w, 2); touched.push_back(a & 0xFFFFFE); }
u32 poison_word(u32 a) { u16 v; memcpy(&v, poison + (a & 0xFFFFFE), 2); return v; }
u8 poison_byte(u32 a) { return poison[(a & 0xFFFFFF) ^ 1]; }
// clang-format on

// Fills the poison from the seed: no byte is 0, so a byte the core
// clears never passes for one it left alone.
void make_poison(u32 seed) {
  u32 x = seed ? seed : 1;
  for (u32 i = 0; i < (1u << 24); i++) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    poison[i] = (u8)(x >> 24) ? (u8)(x >> 24) : 0xA5;
  }
  memcpy(flat, poison, 1 << 24);
  poison_seed = seed;
}

// Back to the poison wherever a run set or wrote memory.
void restore_memory() {
  for (u32 a : touched) memcpy(flat + a, poison + a, 2);
  touched.clear();
  written.clear();
  bytes.clear();
}

void map_flat() {
  if (!flat) {
    flat = (u8 *)malloc(1 << 24);
    poison = (u8 *)malloc(1 << 24);
    make_poison(poison_seed);
  }
  for (int i = 0; i < 256; i++) {
    m68k_map_slot &s = m68k.bank_map[i];
    s.mem_base = flat + (i << 16);
    s.read_byte = rd8;
    s.read_word = rd16;
    s.write_byte = wr8;
    s.write_word = wr16;
  }
}

struct vec {
  std::string name;
  u32 init[19], fin[19];
  std::vector<std::pair<u32, u32>> ram, finalram;
  int cycles;
};

bool parse_regs(std::istringstream &is, u32 *out) {
  for (int i = 0; i < 19; i++) {
    std::string t;
    if (!(is >> t)) return false;
    out[i] = (u32)strtoul(t.c_str(), nullptr, 16);
  }
  return true;
}
void parse_ram(std::istringstream &is, std::vector<std::pair<u32, u32>> &out) {
  std::string t;
  while (is >> t) {
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    out.push_back(
        {(u32)strtoul(t.substr(0, eq).c_str(), nullptr, 16), (u32)strtoul(t.substr(eq + 1).c_str(), nullptr, 16)});
  }
}

std::vector<vec> parse_stream(std::istream &f) {
  std::vector<vec> out;
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string key;
    is >> key;
    if (key == "test") {
      out.emplace_back();
      out.back().cycles = 0;
      std::getline(is, out.back().name);
    } else if (out.empty()) {
      continue;
    } else if (key == "init") {
      parse_regs(is, out.back().init);
    } else if (key == "final") {
      parse_regs(is, out.back().fin);
    } else if (key == "ram") {
      parse_ram(is, out.back().ram);
    } else if (key == "finalram") {
      parse_ram(is, out.back().finalram);
    } else if (key == "cycles") {
      is >> out.back().cycles;
    }
  }
  return out;
}

u32 word_of(const std::vector<std::pair<u32, u32>> &m, u32 a) {
  for (auto &r : m)
    if (r.first == (a & 0xFFFFFE)) return r.second;
  return 0;
}
u32 long_of(const std::vector<std::pair<u32, u32>> &m, u32 a) { return (word_of(m, a) << 16) | word_of(m, a + 2); }

// Cost of a CHK that does not trap, by effective-address mode (d, -, ai, pi,
// pd, di, ix, aw, al, pcdi, pcix, i).
int chk_cost(u32 op) {
  static const int by_mode[12] = {10, 0, 14, 14, 16, 18, 20, 18, 22, 18, 20, 14};
  u32 m = (op >> 3) & 7, r = op & 7;
  return by_mode[m < 7 ? m : 7 + std::min<u32>(r, 4)];
}
// TAS on memory: the read-modify-write time by mode (ai, pi, pd, di, ix, aw, al).
int tas_cost(u32 op) {
  static const int by_mode[8] = {4, 0, 18, 18, 20, 22, 24, 0};
  u32 m = (op >> 3) & 7, r = op & 7;
  if (m == 7) return r == 0 ? 22 : 26;
  return by_mode[m];
}

// What may differ for one non-faulting vector.
struct allowance {
  u32 sr_ignore;    // undefined flags, in SR and in a stacked SR
  int cycles;       // the design's own cost; -1: the vector's
  bool stop_slice;  // STOP ends the time slice at its target
  bool memory_free; // TAS writes nothing back; LINK A7
  bool stop;        // STOP leaves pc after its immediate
};

bool took(const vec &v, u32 vector) { return (v.fin[17] & 0x2000) && v.fin[18] - 4 == long_of(v.ram, vector * 4); }

allowance allowance_for(const std::string &file, const vec &v) {
  allowance a = {0, -1, false, false, false};
  u32 op = word_of(v.ram, v.init[18] - 4);
  bool s = v.init[17] & 0x2000;
  if (file == "ABCD" || file == "SBCD" || file == "NBCD") a.sr_ignore = 0x0A; // N, V
  if (file == "DIVU" || file == "DIVS") {
    if (took(v, 5))
      a.sr_ignore = 0x0E; // zero divisor: N, Z, V
    else if (v.fin[17] & 0x02)
      a.sr_ignore = 0x0C; // overflow: N, Z
  }
  if (file == "CHK") {
    bool trap = took(v, 6);
    if (!trap)
      a.sr_ignore = 0x08; // N kept
    else
      a.cycles = chk_cost(op) + 40;
  }
  if (file == "TRAP") a.cycles = 38;
  if (file == "TRAPV" && (v.init[17] & 0x02)) a.cycles = 38;
  if (file == "ILLEGAL_LINEA" || file == "ILLEGAL_LINEF") a.cycles = 4;
  if (file == "TAS") {
    a.cycles = tas_cost(op);
    a.memory_free = true;
  }
  if (file == "STOP") {
    a.stop = true;
    if (s)
      a.stop_slice = true;
    else
      a.cycles = 34;
  }
  if ((op & 0xF1F8) == 0x5048) a.cycles = 4;         // ADDQ.W #q,An
  if ((op & 0xFFF8) == 0x0280) a.cycles = 14;        // ANDI.L #,Dy
  if (op == 0x4E57) a.memory_free = true;            // LINK A7 pushes the lowered A7
  bool dyn = (op & 0xF138) == 0x0100 && (op & 0xC0); // BCHG/BCLR/BSET Dx,Dy
  bool imm = (op & 0xFF38) == 0x0800 && (op & 0xC0); // BCHG/BCLR/BSET #,Dy
  if (dyn || imm) a.cycles = ((op >> 6) & 3) == 2 ? 10 + 4 * imm : 8 + 4 * imm;
  return a;
}

struct outcome {
  bool ok, documented;
  std::string why;
  unsigned kinds; // bit n: documented difference n
};

enum { DOC_FRAME, DOC_BRANCH, DOC_PC_OPERAND, DOC_FLAGS, DOC_COST, DOC_TAS_LINK, DOC_COUNT };
const char *const doc_names[DOC_COUNT] = {"address-error frames (1)",      "odd branch targets (2a)",
                                          "odd PC-relative sources (2b)",  "fixed undefined flags (3)",
                                          "the processor's own costs (4)", "TAS and LINK A7 memory (5, 6)"};
int doc_tally[DOC_COUNT];

m68k_cpu_state pristine; // the processor's record before any vector

// One run of the core from the vector's initial state, memory poisoned
// around it; memory is back to the poison when it returns.
struct run_result {
  u32 r[19]; // d0-a6, usp, ssp, sr, pc (the core's own pc)
  bool fault, halted, stopped;
  u64 cycles;               // master cycles
  std::map<u32, u32> mem;   // words listed, written or poked, after the run
  std::vector<u32> wrote;   // word addresses written
  std::vector<u32> bytes;   // byte addresses written
  std::map<u32, u32> poked; // words changed from the vector's before the run
};

run_result run(const vec &v, const std::vector<std::pair<u32, u8>> &poke) {
  for (auto &r : v.ram) set_word(r.first, r.second);
  std::map<u32, u32> poked;
  for (auto &p : poke) {
    flat[p.first ^ 1] = p.second;
    touched.push_back(p.first & ~1u);
  }
  for (auto &p : poke) poked[p.first & ~1u] = rd16(p.first);
  written.clear();
  bytes.clear();
  m68k = pristine;
  m68k.address_error_on = 1;
  m68k.speed_ratio = 0x100000;
  for (int i = 0; i < 15; i++) m68k.regs[i] = v.init[i];
  m68k_set_reg(M68K_REG_SR, v.init[17]);
  m68k_set_reg(M68K_REG_USP, v.init[15]);
  m68k_set_reg(M68K_REG_ISP, v.init[16]);
  m68k.pc = v.init[18] - 4;
  m68k.cycle_count = 0;
  m68k_run(1);
  run_result o;
  for (int i = 0; i < 15; i++) o.r[i] = m68k.regs[i];
  o.r[15] = m68k_get_reg(M68K_REG_USP);
  o.r[16] = m68k_get_reg(M68K_REG_ISP);
  o.r[17] = m68k_get_reg(M68K_REG_SR);
  o.r[18] = m68k.pc;
  o.fault = m68k.fault_mode != 0;
  o.halted = (m68k.halt_bits & HALT_LINE) != 0;
  o.stopped = (m68k.halt_bits & HALT_STOP) != 0;
  o.cycles = m68k.cycle_count;
  for (auto &r : v.finalram) o.mem[r.first] = rd16(r.first);
  for (u32 a : written) o.mem[a] = rd16(a);
  for (auto &p : poke) o.mem[p.first & ~1u] = rd16(p.first);
  o.poked = poked;
  o.wrote = written;
  o.bytes = bytes;
  std::sort(o.bytes.begin(), o.bytes.end());
  restore_memory();
  return o;
}

const char *const reg_names[19] = {"d0", "d1", "d2", "d3", "d4", "d5",  "d6",  "d7", "a0", "a1",
                                   "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};

bool is_branch_file(const std::string &f) {
  return f == "Bcc" || f == "BSR" || f == "DBcc" || f == "JMP" || f == "JSR" || f == "RTE" || f == "RTR" || f == "RTS";
}

bool listed_in(const std::vector<std::pair<u32, u32>> &m, u32 a) {
  return std::any_of(m.begin(), m.end(), [a](const std::pair<u32, u32> &r) { return r.first == a; });
}
bool listed_in(const std::vector<u32> &m, u32 a) { return std::find(m.begin(), m.end(), a) != m.end(); }

// The address registers an instruction steps through (An)+ or -(An): bit n
// for An, from the source field and, for MOVE, ADDX/SUBX and CMPM, the
// destination field.
u32 stepped_regs(u32 op) {
  u32 m = 0;
  u32 sm = (op >> 3) & 7;
  if (sm == 3 || sm == 4) m |= 1u << (op & 7);
  u32 dm = (op >> 6) & 7, dr = (op >> 9) & 7;
  bool move = (op >> 14) == 0 && (op >> 12) != 0;
  if (move && (dm == 3 || dm == 4)) m |= 1u << dr;
  bool xm = (op & 0xB130) == 0x9100 && (op & 0x08) && ((op >> 6) & 3) != 3; // ADDX/SUBX -(Ay),-(Ax)
  bool cmpm = (op & 0xF138) == 0xB108 && ((op >> 6) & 3) != 3;
  if (xm || cmpm) m |= (1u << dr) | (1u << (op & 7));
  return m;
}

// The address of an instruction's PC-relative source operand, (d16,PC) or
// (d8,PC,Xn) in its source field, for the instructions that read one on
// the 68000; 1 when it has none.
u32 pc_relative_source(const vec &v, u32 op) {
  if (((op >> 3) & 7) != 7 || ((op & 7) != 2 && (op & 7) != 3)) return 1;
  u32 start = v.init[18] - 4, ext = start + 2;
  u32 line = op >> 12;
  bool reads;
  switch (line) {
    case 0x0: // BTST Dn,<ea>; BTST #,<ea> has its bit number first
      reads = (op & 0xF1C0) == 0x0100 || (op & 0xFFC0) == 0x0800;
      if ((op & 0xFFC0) == 0x0800) ext += 2;
      break;
    case 0x1:
    case 0x2:
    case 0x3: // MOVE, MOVEA
      reads = true;
      break;
    case 0x4: // CHK, MOVE to CCR, MOVE to SR; MOVEM <ea>,list has its mask first
      reads = (op & 0xF1C0) == 0x4180 || (op & 0xFFC0) == 0x44C0 || (op & 0xFFC0) == 0x46C0 || (op & 0xFF80) == 0x4C80;
      if ((op & 0xFF80) == 0x4C80) ext += 2;
      break;
    case 0x8:
    case 0x9:
    case 0xB:
    case 0xC:
    case 0xD: // <ea>,Dn forms; ADDA, SUBA, CMPA, MULx, DIVx
      reads = !(op & 0x100) || ((op >> 6) & 3) == 3;
      break;
    default: reads = false;
  }
  if (!reads) return 1;
  u32 w = word_of(v.ram, ext);
  if ((op & 7) == 2) return (ext + (u32)(s32)(s16)w) & 0xFFFFFF;
  u32 n = w >> 12;
  u32 x = n == 15 ? v.init[(v.init[17] & 0x2000) ? 16 : 15] : v.init[n];
  if (!(w & 0x800)) x = (u32)(s32)(s16)x;
  return (ext + (u32)(s32)(s8)w + x) & 0xFFFFFF;
}

outcome run_one(const std::string &file, const vec &v) {
  outcome o = {true, false, "", 0};
  char buf[160];
  auto bad = [&](const char *what, u32 want, u32 have) {
    snprintf(buf, sizeof buf, " %s want %x got %x;", what, want, have);
    o.why += buf;
    o.ok = false;
  };
  auto bad_cycles = [&](const char *what, u64 want, u64 have) {
    snprintf(buf, sizeof buf, " %s want %llu got %llu;", what, (unsigned long long)want, (unsigned long long)have);
    o.why += buf;
    o.ok = false;
  };
  bool seen[DOC_COUNT] = {false};
  auto doc = [&](int why) {
    o.documented = true;
    if (!seen[why]) doc_tally[why]++;
    seen[why] = true;
    o.kinds |= 1u << why;
  };
  auto mem_name = [&](u32 a) {
    if (a >= v.fin[16] && a < v.fin[16] + 14)
      snprintf(buf, sizeof buf, "ram[%x] (frame + %u)", a, a - v.fin[16]);
    else
      snprintf(buf, sizeof buf, "ram[%x]", a);
    return std::string(buf);
  };
  // memory before the instruction: the vector's words, else the poison
  auto before = [&](u32 a) {
    for (auto &r : v.ram)
      if (r.first == (a & 0xFFFFFE)) return r.second;
    return poison_word(a);
  };
  auto before_long = [&](u32 a) { return (before(a) << 16) | before(a + 2); };

  const u32 start = v.init[18] - 4;
  const u32 op = word_of(v.ram, start);
  const u32 frame = v.fin[16]; // the chip's frame, when it took an exception
  const u32 frame_status = word_of(v.finalram, frame);
  const bool chip_fault = (v.fin[17] & 0x2000) && v.fin[18] - 4 == long_of(v.ram, 12);
  const bool chip_program_fault = chip_fault && (frame_status & 3) == 2;
  const u32 access = long_of(v.finalram, frame + 2);
  const bool branch = is_branch_file(file);
  const u32 pc_source = pc_relative_source(v, op);
  // 2b: the chip faults on the odd PC-relative source, the design reads it
  const bool odd_pc_source = chip_program_fault && !branch && (pc_source & 1) && (access & 0xFFFFFF) == pc_source;
  const bool odd_target = chip_program_fault && branch;

  run_result g = run(v, {});

  // The odd PC-relative operand's value is open: run again with other
  // bytes there; what changes depends on it and is not compared.
  std::map<int, bool> open_reg;
  u32 open_sr = 0;
  std::map<u32, bool> open_mem;
  if (odd_pc_source) {
    std::vector<run_result> alt;
    for (u8 x : {0xFF, 0x5A, 0x81}) {
      std::vector<std::pair<u32, u8>> poke;
      for (u32 a = access - 1; a < access + 68; a++) {
        if (a >= start && a < start + 10) continue;
        u32 w = before(a);
        poke.push_back({a & 0xFFFFFF, (u8)(((a & 1) ? w : w >> 8) ^ x)});
      }
      alt.push_back(run(v, poke));
    }
    // compare on a run that took no trap of its own, when there is one
    auto trapped = [&](const run_result &r) { return r.r[18] < start || r.r[18] > start + 10; };
    if (trapped(g))
      for (auto &h : alt)
        if (!trapped(h)) {
          std::swap(g, h);
          break;
        }
    // MOVE to SR loads all of SR from the operand
    u32 sr_bits = (op & 0xFFC0) == 0x46C0 ? 0xA71F : 0x1F;
    for (auto &h : alt) {
      for (int i = 0; i < 17; i++)
        if (h.r[i] != g.r[i]) open_reg[i] = true;
      open_sr |= (h.r[17] ^ g.r[17]) & sr_bits;
      // written words whose value follows the operand (a poked word no run
      // wrote stays compared, on the run without pokes)
      for (const std::vector<u32> *w : {&h.wrote, &g.wrote})
        for (u32 a : *w)
          if (!g.mem.count(a) || !h.mem.count(a) || g.mem[a] != h.mem[a]) open_mem[a] = true;
    }
    // the flags such an instruction computes come from that operand
    open_sr |= 0x0F;
  }
  std::map<u32, u32> &memory = g.mem;
  const std::vector<u32> &wrote = g.wrote;
  // A word the vector lists only after the instruction held 0 on the chip
  // and the poison here: a byte the core did not write may still hold it
  // where the vector shows 0.
  auto same = [&](u32 a, u32 want, u32 have) {
    if (have == want) return true;
    if (listed_in(v.ram, a)) return false;
    for (u32 k = 0; k < 2; k++) {
      u32 sh = k ? 0 : 8, w = (want >> sh) & 0xFF, h = (have >> sh) & 0xFF;
      if (w == h) continue;
      bool untouched = !std::binary_search(g.bytes.begin(), g.bytes.end(), a + k);
      if (w == 0 && untouched && h == poison_byte(a + k)) continue;
      return false;
    }
    return true;
  };

  if ((odd_target || odd_pc_source) && !g.fault) {
    // 2. no fault on a program-space read: compare with the chip's state at
    // its fault, with its frame undone
    doc(odd_target ? DOC_BRANCH : DOC_PC_OPERAND);
    u32 want[19];
    memcpy(want, v.fin, sizeof want);
    want[16] = frame + 14;
    want[17] = word_of(v.finalram, frame + 8);
    if (file == "DBcc") { // the chip faults before it stores the count
      u32 &d = want[op & 7];
      d = (d & 0xFFFF0000) | ((d - 1) & 0xFFFF);
    }
    // 2b: a MOVE has stepped its (An)+ or -(An) destination, which the
    // chip had not reached
    u32 dm = (op >> 6) & 7, dr = (op >> 9) & 7;
    if (odd_pc_source && (op >> 14) == 0 && (op >> 12) != 0 && (dm == 3 || dm == 4)) {
      u32 size = (op >> 12) == 1 ? (dr == 7 ? 2 : 1) : (op >> 12) == 2 ? 4 : 2;
      u32 &an = want[dr == 7 ? ((want[17] & 0x2000) ? 16 : 15) : 8 + dr];
      an += dm == 3 ? size : -size;
    }
    u32 pushed = 1;     // JSR: the chip faults before its push
    u32 trap_frame = 1; // CHK, DIVU, DIVS: a trap whatever the operand
    if (!branch && (g.r[18] < start || g.r[18] > start + 10)) {
      want[18] = before_long((file == "CHK" ? 6 : 5) * 4);
      want[16] -= 6;
      trap_frame = want[16];
      u32 sr = memory[trap_frame];
      if ((sr ^ want[17]) & 0xFF10) bad("stacked sr", want[17], sr);
      u32 pc = (memory[trap_frame + 2] << 16) | memory[trap_frame + 4];
      if (pc < start + 2 || pc > start + 10) bad("stacked pc", start + 2, pc);
      want[17] = (want[17] | 0x2000) & ~0x8000u;
    }
    if (file == "JSR") {
      int sp = (want[17] & 0x2000) ? 16 : 15;
      want[sp] -= 4;
      pushed = want[sp];
      u32 ret = (memory[pushed] << 16) | memory[pushed + 2];
      if (ret < start + 2 || ret > start + 6) bad("JSR return address", start + 2, ret);
    }
    for (int i = 0; i < 17; i++)
      if (!open_reg.count(i) && want[i] != g.r[i]) bad(reg_names[i], want[i], g.r[i]);
    if ((want[17] ^ g.r[17]) & ~open_sr) bad("sr", want[17], g.r[17]);
    if (branch) {
      if (g.r[18] != access) bad("pc", access, g.r[18]);
    } else if (trap_frame != 1) {
      if (g.r[18] != want[18]) bad("pc", want[18], g.r[18]);
    } else if (g.r[18] < start + 2 || g.r[18] > start + 10) {
      bad("pc", start + 2, g.r[18]);
    }
    for (auto &r : v.finalram) {
      if (r.first == pushed || r.first == pushed + 2) continue;
      if (r.first >= trap_frame && r.first < trap_frame + 6) continue;
      if (open_mem.count(r.first)) continue;
      bool kept = !listed_in(wrote, r.first);
      if (kept && g.poked.count(r.first)) { // the run compared had other bytes here
        if (memory[r.first] != g.poked[r.first]) bad(mem_name(r.first).c_str(), g.poked[r.first], memory[r.first]);
      } else if (r.first >= frame && r.first < frame + 14) { // the chip's frame: untouched here
        if (memory[r.first] != before(r.first)) bad(mem_name(r.first).c_str(), before(r.first), memory[r.first]);
      } else if (!same(r.first, r.second, memory[r.first])) {
        bad(mem_name(r.first).c_str(), r.second, memory[r.first]);
      }
    }
    for (u32 a : wrote)
      if (!listed_in(v.finalram, a) && !open_mem.count(a) && a != pushed && a != pushed + 2 &&
          (a < trap_frame || a >= trap_frame + 6))
        bad("stray write", a, memory[a]);
    return o;
  }

  if (g.halted) {
    // 1g: the frame push at an odd stack pointer faults again: the design
    // halts with nothing written and the slice ended; the chip pushed its
    // frame at an even stack pointer
    doc(DOC_FRAME);
    for (int i = 0; i < 8; i++)
      if (v.fin[i] != g.r[i]) bad(reg_names[i], v.fin[i], g.r[i]);
    if (v.fin[15] != g.r[15]) bad("usp", v.fin[15], g.r[15]);
    if (v.fin[17] != g.r[17]) bad("sr", v.fin[17], g.r[17]);
    if (g.r[18] != start + 2) bad("pc", start + 2, g.r[18]);
    if (!(g.r[16] & 1)) bad("odd ssp", v.fin[16], g.r[16]);
    for (auto &r : v.finalram) {
      bool in_frame = r.first >= frame && r.first < frame + 14;
      u32 want = in_frame ? before(r.first) : r.second;
      if (in_frame ? memory[r.first] != want : !same(r.first, want, memory[r.first]))
        bad(mem_name(r.first).c_str(), want, memory[r.first]);
    }
    if (!wrote.empty()) bad("write while halting", 0, wrote[0]);
    if (g.cycles != 1) bad_cycles("master cycles at the halt", 1, g.cycles);
    return o;
  }

  if (g.fault) {
    // 1. an address error: the whole state, the frame but for the words
    // the design stacks differently, and 50 cycles
    doc(DOC_FRAME);
    u32 our_access = (memory[frame + 2] << 16) | memory[frame + 4];
    bool write = !(frame_status & 0x10);
    // 1d: the chip leaves the (An)+ or -(An) step of the faulting operand
    // undone; a long -(An) read it starts at the low word
    u32 steps = stepped_regs(op);
    bool low_first = false;
    for (int n = 0; n < 8; n++) {
      if (!(steps & (1u << n))) continue;
      u32 d = g.r[8 + n] - v.fin[8 + n];
      if (n == 7) continue;
      if (d == 2 || d == 4 || d == (u32)-2 || d == (u32)-4) g.r[8 + n] = v.fin[8 + n];
      if (d == (u32)-4 && access == our_access + 2) low_first = true;
    }
    // 1h: UNLK in user mode has set A7 = An + 4 before its read faults
    if ((op & 0xFFF8) == 0x4E58 && !(v.init[17] & 0x2000) && g.r[15] == v.init[8 + (op & 7)] + 4) g.r[15] = v.fin[15];
    // 1e: a MOVE.L whose destination write faults: the chip has not stored
    // the new flags yet
    u32 flags_open = (file == "MOVE.l" && write) ? 0x0F : 0;
    // a program-space fault of the chip where the design faults later, on
    // the destination write
    bool later = odd_pc_source;
    if (later) {
      doc(DOC_PC_OPERAND);
      flags_open = 0x0F;
    }
    for (int i = 0; i < 18; i++) {
      u32 m = i == 17 ? ~flags_open : ~0u;
      if ((v.fin[i] ^ g.r[i]) & m) bad(reg_names[i], v.fin[i], g.r[i]);
    }
    if (v.fin[18] - 4 != g.r[18]) bad("pc", v.fin[18] - 4, g.r[18]);
    bool reads_first = file.rfind("CLR", 0) == 0 || file == "MOVEfromSR";
    for (auto &r : v.finalram) {
      u32 have = memory[r.first];
      u32 want = r.second;
      if (r.first >= frame && r.first < frame + 14) {
        switch ((r.first - frame) >> 1) {
          case 0: // 1b: status word
            want = (want & 0x1F) | (have & ~0x1Fu);
            if (reads_first || later) want = (want & ~0x10u) | (have & 0x10); // 1c
            if (later) want = (want & ~0x07u) | (have & 0x07);
            break;
          case 1:
          case 2: // 1d, 2
            if (low_first || later) want = have;
            break;
          case 3: // 1f
            for (u32 a = start + 2; a <= start + 10; a += 2)
              if (file.rfind("MOVE", 0) == 0 && want == word_of(v.ram, a)) want = have;
            break;
          case 4: // 1e
            want = (want & ~flags_open) | (have & flags_open);
            break;
          case 5:
          case 6: { // 1a
            u32 pc = ((memory[frame + 10]) << 16) | memory[frame + 12];
            if (!(pc & 1) && pc >= start + 2 && pc <= start + 10) want = have;
            break;
          }
        }
      }
      if (!same(r.first, want, have)) bad(mem_name(r.first).c_str(), want, have);
    }
    for (u32 a : wrote)
      if (!listed_in(v.finalram, a)) bad("stray write", a, memory[a]);
    if (g.cycles != 350) bad_cycles("cycles", 50, g.cycles / 7);
    return o;
  }

  allowance al = allowance_for(file, v);
  u32 got[19];
  memcpy(got, g.r, sizeof got);
  got[18] = g.r[18] + (al.stop && g.stopped ? 0 : 4);
  for (int i = 0; i < 19; i++) {
    u32 want = v.fin[i], have = got[i];
    if (i == 17 && ((want ^ have) & al.sr_ignore) && !((want ^ have) & ~al.sr_ignore)) {
      doc(DOC_FLAGS);
      continue;
    }
    if (want != have) bad(reg_names[i], want, have);
  }
  u32 stacked_sr = (v.fin[17] & 0x2000) && al.sr_ignore && v.fin[18] != v.init[18] ? v.fin[16] : 1;
  for (auto &r : v.finalram) {
    u32 have = memory[r.first];
    if (same(r.first, r.second, have)) continue;
    if (r.first == stacked_sr && !((have ^ r.second) & ~al.sr_ignore)) {
      doc(DOC_FLAGS);
      continue;
    }
    if (al.memory_free) {
      doc(DOC_TAS_LINK);
      continue;
    }
    bad(mem_name(r.first).c_str(), r.second, have);
  }
  for (u32 a : wrote)
    if (!listed_in(v.ram, a) && !listed_in(v.finalram, a)) bad("stray write", a, memory[a]);
  if (al.stop_slice) {
    if (g.cycles != 1)
      bad_cycles("master cycles at STOP's slice end", 1, g.cycles);
    else
      doc(DOC_COST);
  } else {
    int cyc = (int)(g.cycles / 7);
    int want = al.cycles >= 0 ? al.cycles : v.cycles;
    if (cyc != want)
      bad_cycles("cycles", (u64)want, (u64)cyc);
    else if (al.cycles >= 0 && al.cycles != v.cycles)
      doc(DOC_COST);
  }
  return o;
}

void setup() {
  static bool done;
  if (done) return;
  done = true;
  if (const char *e = getenv("VANTREL_VECTOR_SEED")) poison_seed = (u32)strtoul(e, nullptr, 16);
  m68k_init();
  map_flat();
  pristine = m68k;
}

// Digest of one vector's outcome, summed over the vectors so that the
// order they ran in does not change it.
u64 outcome_digest(const std::string &file, const vec &v, const outcome &o) {
  u64 h = 0xcbf29ce484222325ull;
  auto add = [&](const std::string &t) {
    for (unsigned char c : t) h = (h ^ c) * 0x100000001b3ull;
    h = (h ^ 0xFF) * 0x100000001b3ull;
  };
  add(file);
  add(v.name);
  add(o.why);
  add(std::string(1, (char)('0' + o.ok + 2 * o.documented)) + std::to_string(o.kinds));
  return h;
}

} // namespace

unsigned m68k_vector_poison_seed() { return poison_seed; }

void m68k_vector_set_poison_seed(unsigned seed) {
  setup();
  make_poison(seed);
}

m68k_vector_totals m68k_run_vector_folder(const std::string &folder, bool verbose, m68k_vector_order order,
                                          unsigned shuffle_seed) {
  m68k_vector_totals t = {};
  std::vector<std::string> files;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".txt" && n != "LICENSE.txt") files.push_back(n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  setup();
  memset(doc_tally, 0, sizeof doc_tally);
  std::vector<std::string> names;
  std::vector<std::vector<vec>> sets;
  std::vector<std::pair<u32, u32>> steps; // file, vector
  for (auto &fname : files) {
    std::ifstream f(folder + "/" + fname);
    names.push_back(fname.substr(0, fname.size() - 4));
    sets.push_back(parse_stream(f));
    for (u32 i = 0; i < sets.back().size(); i++) steps.push_back({(u32)sets.size() - 1, i});
  }
  if (order == M68K_ORDER_BACKWARD) std::reverse(steps.begin(), steps.end());
  if (order == M68K_ORDER_SHUFFLED) {
    std::mt19937 rng(shuffle_seed);
    for (size_t i = steps.size(); i > 1; i--) std::swap(steps[i - 1], steps[rng() % i]);
  }
  std::vector<int> passed(files.size()), documented(files.size()), failed(files.size());
  for (size_t k = 0; k < steps.size(); k++) {
    const std::string &file = names[steps[k].first];
    const vec &v = sets[steps[k].first][steps[k].second];
    outcome o = run_one(file, v);
    t.outcomes += outcome_digest(file, v, o);
    if (o.ok) {
      passed[steps[k].first]++;
      if (o.documented) documented[steps[k].first]++;
    } else {
      failed[steps[k].first]++;
      if (verbose) printf("  FAIL %s%s (poison seed %08x)\n", v.name.c_str(), o.why.c_str(), poison_seed);
    }
    // every write must have been undone: the next vectors see the poison
    if ((k % 64 == 63 || k + 1 == steps.size()) && memcmp(flat, poison, 1 << 24)) {
      printf("  FAIL memory not restored by the vectors up to %s\n", v.name.c_str());
      memcpy(flat, poison, 1 << 24);
      t.failed++;
    }
  }
  for (size_t i = 0; i < files.size(); i++) {
    printf("%-16s %3d passed (%d with documented differences), %d failed\n", names[i].c_str(), passed[i], documented[i],
           failed[i]);
    t.passed += passed[i];
    t.documented += documented[i];
    t.failed += failed[i];
    t.files++;
  }
  printf("documented differences:");
  for (int i = 0; i < DOC_COUNT; i++) {
    printf("%s %s %d", i ? "," : "", doc_names[i], doc_tally[i]);
    t.differences[i] = doc_tally[i];
  }
  printf("\n%d passed, %d failed", t.passed, t.failed);
  if (t.failed) printf(" (memory poisoned from seed %08x)", poison_seed);
  printf("\n");
  return t;
}

bool m68k_check_vector_text(const std::string &file, const std::string &text, std::string *why) {
  setup();
  std::istringstream is(text);
  std::vector<vec> vs = parse_stream(is);
  if (vs.empty()) {
    if (why) *why = "no vector";
    return false;
  }
  bool all = true;
  for (auto &v : vs) {
    outcome o = run_one(file, v);
    if (!o.ok) {
      all = false;
      if (why) *why += o.why;
    }
  }
  return all;
}
