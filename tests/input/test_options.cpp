// Core option tables, their declaration and the option reader.
#include <gtest/gtest.h>
#include "wraps.h"
#include "host/config.h"
#include "host/libretro_host.h"
#include "host/fileio.h"
#include "core/system.h"
#include "core/loadrom.h"
#include "core/io_ctrl.h"
#include "cart/sram.h"
#include "input/input.h"
#include "video/vdp_private.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include <libretro.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// ----------------------------------------------------------- fake host

struct fake_host {
  // With has_version or has_language false the matching query returns false and leaves the
  // caller's variable untouched, as a host does that doesn't know the command.
  bool has_version = true;
  unsigned version = 1;
  bool has_language = true;
  unsigned language = RETRO_LANGUAGE_ENGLISH;
  // These point into the core's own tables and aren't copies, so the checks read what
  // options_declare handed over. A null local means that no translated table was given.
  const retro_core_option_definition *us = nullptr;
  const retro_core_option_definition *local = nullptr;
  int intl_calls = 0;
  // The same pair for a version 2 host. intl_calls and v2_calls are kept apart so that a test can
  // tell which of the two interfaces the core chose.
  const retro_core_options_v2 *us2 = nullptr, *local2 = nullptr;
  int v2_calls = 0;
  // Kept so that a test can call it as a host would when it wants the visibility of options
  // brought up to date.
  retro_core_options_update_display_callback_t display_cb = nullptr;
  std::map<std::string, bool> shown; // SET_CORE_OPTIONS_DISPLAY calls
  int display_calls = 0;
  // Entries are appended and nothing here removes them, so the list covers one declaration only
  // because declare() starts with a new fake_host.
  std::vector<std::pair<std::string, std::string>> variables;
  int variables_calls = 0;
  // What the user has chosen, by option key. A key that is absent makes GET_VARIABLE fail, which
  // is how the tests play a host that doesn't know an option.
  std::map<std::string, std::string> values;
  int controller_calls = 0, descriptor_calls = 0;
  // One inner list for each port, in the order declared, with the description and device id of
  // each type.
  std::vector<std::vector<std::pair<std::string, unsigned>>> ports;
  std::vector<retro_input_descriptor> descriptors;
} host;

// The environment callback given to the core. It records what the core declares and answers
// queries from host; a command it doesn't list returns false, which in libretro means unsupported.
bool fake_env(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      // Failing is a case of its own beside answering 0: PlainVariablesForVersion0 runs both and
      // expects the same result.
      if (!host.has_version) return false;
      *(unsigned *)data = host.version;
      return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE:
      if (!host.has_language) return false;
      *(unsigned *)data = host.language;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL: {
      // Only the two table pointers are taken over; the struct that carries them isn't looked at
      // again after the call.
      auto *intl = (const retro_core_options_intl *)data;
      host.us = intl->us;
      host.local = intl->local;
      host.intl_calls++;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL: {
      auto *intl = (const retro_core_options_v2_intl *)data;
      host.us2 = intl->us;
      host.local2 = intl->local;
      host.v2_calls++;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_UPDATE_DISPLAY_CALLBACK:
      host.display_cb = ((const retro_core_options_update_display_callback *)data)->callback;
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY: {
      auto *d = (const retro_core_option_display *)data;
      // A later call for the same key overwrites the earlier one, so shown holds the latest state
      // while display_calls counts each message.
      host.shown[d->key] = d->visible;
      host.display_calls++;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_VARIABLES:
      host.variables_calls++;
      // The array has no length; an entry with a null key ends it.
      for (auto *v = (const retro_variable *)data; v->key; v++) host.variables.push_back({v->key, v->value});
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto *v = (retro_variable *)data;
      EXPECT_EQ(v->value, nullptr); // the answer slot is cleared before each query
      // On a miss the answer slot stays null and the call returns false. On a hit the pointer
      // leads into the map's own string, so it holds only until a test changes or clears that
      // entry.
      auto it = host.values.find(v->key);
      if (it == host.values.end()) return false;
      v->value = it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
      host.controller_calls++;
      // Two nested lists: the outer one ends at an entry with null types, the inner one has its
      // length in num_types.
      for (auto *info = (const retro_controller_info *)data; info->types; info++) {
        host.ports.emplace_back();
        for (unsigned i = 0; i < info->num_types; i++)
          host.ports.back().push_back({info->types[i].desc, info->types[i].id});
      }
      return true;
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
      host.descriptor_calls++;
      // The list ends at a null description. The struct is copied, but its description still
      // points to the core's text.
      for (auto *d = (const retro_input_descriptor *)data; d->description; d++) host.descriptors.push_back(*d);
      return true;
    default: return false;
  }
}

// -------------------------------------------------- the English table

struct expected_option {
  // The values field has a second form, "from..to/step", for evenly spaced numbers; value_list()
  // turns either form into the full list.
  const char *key, *desc, *values, *def; // values separated by '|'
};

// The order counts. Tables are compared with this one entry by entry, and tests pick options by
// position, such as 2 for the lock-up option, 10 for the PSG preamp and 24 for the sprite limit.
// Inserting an option means adjusting those positions.
const expected_option english[] = {
    {"vantrel_system_hw", "System Hardware",
     "auto|sg-1000|sg-1000 II|mark-III|master system|master system II|game gear|mega drive / genesis", "auto"},
    {"vantrel_region_detect", "System Region", "auto|ntsc-u|pal|ntsc-j", "auto"},
    {"vantrel_force_dtack", "System Lock-Ups", "enabled|disabled", "enabled"},
    {"vantrel_bios", "System Boot ROM", "disabled|enabled", "disabled"},
    {"vantrel_bram", "CD System BRAM", "per bios|per game", "per bios"},
    {"vantrel_addr_error", "68K Address Error", "enabled|disabled", "enabled"},
    {"vantrel_lock_on", "Cartridge Lock-On", "disabled|game genie|action replay (pro)|sonic & knuckles", "disabled"},
    {"vantrel_ym2413", "Master System FM (YM2413)", "auto|disabled|enabled", "auto"},
    {"vantrel_ym2612", "Mega Drive / Genesis FM",
     "ostrel (ym2612)|ostrel (asic ym3438)|ostrel (enhanced ym3438)|nuked (ym2612)|nuked (ym3438)", "ostrel (ym2612)"},
    {"vantrel_sound_output", "Sound Output", "stereo|mono", "stereo"},
    {"vantrel_psg_preamp", "PSG Preamp Level", "0..200/5", "150"},
    {"vantrel_fm_preamp", "FM Preamp Level", "0..200/5", "100"},
    {"vantrel_audio_filter", "Audio Filter", "disabled|low-pass", "disabled"},
    {"vantrel_lowpass_range", "Low-Pass Filter %", "5..95/5", "60"},
    {"vantrel_drelvin_ntsc_filter", "Drelvin NTSC Filter", "disabled|monochrome|composite|svideo|rgb", "disabled"},
    {"vantrel_lcd_filter", "LCD Ghosting Filter", "disabled|enabled", "disabled"},
    {"vantrel_overscan", "Borders", "disabled|top/bottom|left/right|full", "disabled"},
    {"vantrel_gg_extra", "Game Gear Extended Screen", "disabled|enabled", "disabled"},
    {"vantrel_aspect_ratio", "Core-Provided Aspect Ratio", "auto|NTSC PAR|PAL PAR", "auto"},
    {"vantrel_render", "Interlaced Mode 2 Output", "single field|double field", "single field"},
    {"vantrel_gun_cursor", "Show Light Gun Crosshair", "disabled|enabled", "disabled"},
    {"vantrel_gun_input", "Light Gun Input", "lightgun|touchscreen", "lightgun"},
    {"vantrel_invert_mouse", "Invert Mouse Y-Axis", "disabled|enabled", "disabled"},
    {"vantrel_overclock", "CPU Speed", "100%|125%|150%|175%|200%", "100%"},
    {"vantrel_no_sprite_limit", "Remove Per-Line Sprite Limit", "disabled|enabled", "disabled"},
};
// Taken from the array, so the length checks follow when an option is added above.
const size_t english_count = sizeof(english) / sizeof(english[0]);

// Expands the values text of an expected_option into the strings the core's table must hold, in
// order. "0..200/5" gives 41 strings from "0" to "200", and "stereo|mono" gives two.
std::vector<std::string> value_list(const char *list) {
  std::vector<std::string> out;
  int from, to, step;
  // All three numbers must be read for the text to count as a range. "100%|125%|150%|175%|200%"
  // yields only the first, since "%" doesn't match "..", and so falls through to the split at the
  // bars.
  if (sscanf(list, "%d..%d/%d", &from, &to, &step) == 3) {
    for (int v = from; v <= to; v += step) out.push_back(std::to_string(v));
    return out;
  }
  std::string s = list;
  size_t pos = 0;
  for (;;) {
    size_t bar = s.find('|', pos);
    // For the last value bar is npos, which makes the length huge; substr stops at the end of the
    // string, so no special case is needed. The test for npos has to come after the push or the
    // last value would be lost.
    out.push_back(s.substr(pos, bar - pos));
    if (bar == std::string::npos) return out;
    pos = bar + 1;
  }
}

// Gathers the plain values of a definition, up to the entry whose value is null, so that they can
// be compared with value_list() in one step. Labels are left out.
std::vector<std::string> values_of(const retro_core_option_definition &d) {
  std::vector<std::string> out;
  for (const retro_core_option_value *v = d.values; v->value; v++) out.push_back(v->value);
  return out;
}

// Counts the entries before the one with a null key, which ends the table and isn't included.
size_t table_length(const retro_core_option_definition *t) {
  size_t n = 0;
  while (t[n].key) n++;
  return n;
}

// Tells two cases apart: null means the value is listed without a label, "(missing)" means it
// isn't listed. A check for a null label therefore fails as well when the value has gone from the
// table.
const char *label_of(const retro_core_option_definition &d, const char *value) {
  for (const retro_core_option_value *v = d.values; v->value; v++)
    if (!strcmp(v->value, value)) return v->label;
  return "(missing)";
}

// Has the core declare its options to a host with the given answers. The tests then read the
// outcome from host.
void declare(unsigned version, bool has_version, unsigned language, bool has_language = true) {
  // Starting from a new fake_host drops the counters, tables and variables of an earlier
  // declaration, so a test may call this repeatedly and still expect counts of 1. It must come
  // before the answers are set, or it would wipe them.
  host = fake_host();
  host.version = version;
  host.has_version = has_version;
  host.language = language;
  host.has_language = has_language;
  options_declare(fake_env);
}

} // namespace

// A version 1 host must get the whole English table through a single call, equal to the expected
// list in order, keys, names, values and defaults.
TEST(OptionTables, EnglishThroughVersion1) {
  declare(1, true, RETRO_LANGUAGE_ENGLISH);
  ASSERT_EQ(host.intl_calls, 1);
  EXPECT_EQ(host.variables_calls, 0);
  // ASSERT rather than EXPECT, because the lines below read through this pointer.
  ASSERT_NE(host.us, nullptr);
  // The English table is already the main one, so an English host gets no second table.
  EXPECT_EQ(host.local, nullptr);
  // Stops the test on a wrong length, since the loop would otherwise index past the end of a
  // shorter table.
  ASSERT_EQ(table_length(host.us), english_count);
  for (size_t i = 0; i < english_count; i++) {
    const auto &d = host.us[i];
    EXPECT_STREQ(d.key, english[i].key);
    EXPECT_STREQ(d.desc, english[i].desc);
    EXPECT_STREQ(d.default_value, english[i].def);
    EXPECT_EQ(values_of(d), value_list(english[i].values)) << d.key;
    ASSERT_NE(d.info, nullptr);
    // A lower bound on the length catches an empty or token help text without fixing the wording
    // of each option here.
    EXPECT_GT(strlen(d.info), 20u) << d.key;
  }
  // Labels as the host shows them, and values shown as they are.
  EXPECT_STREQ(label_of(host.us[0], "mega drive / genesis"), "Mega Drive/Genesis");
  // The positions are those of the expected table: 8 is the FM chip, 14 the NTSC filter.
  EXPECT_STREQ(label_of(host.us[8], "ostrel (enhanced ym3438)"), "Ostrel (Enhanced YM3438)");
  EXPECT_STREQ(label_of(host.us[14], "svideo"), "S-Video");
  // A null label makes the host show the value itself, which is wanted here for "enabled", "NTSC
  // PAR" and plain numbers.
  EXPECT_EQ(label_of(host.us[2], "enabled"), nullptr);
  EXPECT_EQ(label_of(host.us[18], "NTSC PAR"), nullptr);
  EXPECT_EQ(label_of(host.us[10], "150"), nullptr);
  // Stored configurations rely on the lock-up option as it stands.
  EXPECT_STREQ(host.us[2].info,
               "Emulate system lock-ups that occur on real hardware when performing illegal address "
               "access. This should only be disabled when playing certain demos and homebrew that rely "
               "on illegal behaviour for correct operation.");
  EXPECT_STREQ(host.us[24].info,
               "Removes the 8 (Master System) or 20 (Genesis) sprite-per-scanline hardware limit. This "
               "reduces flickering but can cause visual glitches, as some games exploit the hardware limit "
               "to generate special effects.");
}

// Every option in every language: the same keys, values and defaults as
// the English table, translated texts, and a translated label wherever the
// English table has one; each language has one word for "off" and one for
// "on".
void expect_translation(const retro_core_option_definition *us, const retro_core_option_definition *local,
                        const char *lang) {
  // Adds the language to each failure message below, as the same checks run for several tables.
  SCOPED_TRACE(lang);
  ASSERT_NE(local, nullptr);
  ASSERT_EQ(table_length(local), english_count);
  // Sets keep distinct words only, so after the loop a size of 1 proves that the same word was
  // used in each option that has the value.
  std::set<std::string> off_words, on_words;
  for (size_t i = 0; i < english_count; i++) {
    const auto &d = local[i];
    // Keys, values and defaults must stay untranslated: the core compares the value text it gets
    // back from the host, whatever language was shown.
    EXPECT_STREQ(d.key, english[i].key);
    EXPECT_STREQ(d.default_value, english[i].def);
    EXPECT_EQ(values_of(d), value_list(english[i].values)) << d.key;
    EXPECT_STRNE(d.info, us[i].info) << d.key; // translated (a name may stay as it is)
    for (const retro_core_option_value *v = d.values; v->value; v++) {
      // The English label decides what is demanded of the translated one; it is null where English
      // shows the value itself.
      const char *en = label_of(us[i], v->value);
      if (!strcmp(v->value, "disabled")) {
        // A missing label is noted as "(none)", because a std::string can't be built from a null
        // pointer and because the gap should count as a word of its own.
        off_words.insert(v->label ? v->label : "(none)");
      } else if (!strcmp(v->value, "enabled")) {
        on_words.insert(v->label ? v->label : "(none)");
      } else if (en) {
        EXPECT_NE(v->label, nullptr) << d.key << " " << v->value;
      } else if (isdigit((unsigned char)v->value[0])) {
        // Reached only when English has no label either. The test looks at the first character, so
        // it covers "150" and also "125%".
        EXPECT_EQ(v->label, nullptr) << d.key << " " << v->value; // numbers show themselves
      }
    }
  }
  // A size of 2 would mean that two options use different words for the same value, or that one of
  // them lacks its label.
  EXPECT_EQ(off_words.size(), 1u);
  EXPECT_EQ(on_words.size(), 1u);
  // The size check alone would accept a table where "disabled" has no label in any option, as that
  // leaves the single entry "(none)".
  EXPECT_EQ(off_words.count("(none)"), 0u);
}

TEST(OptionTables, TranslationsThroughVersion1) {
  declare(1, true, RETRO_LANGUAGE_PORTUGUESE_BRAZIL);
  ASSERT_EQ(host.intl_calls, 1);
  // A version 1 host must not be offered the version 2 tables.
  EXPECT_EQ(host.v2_calls, 0);
  expect_translation(host.us, host.local, "pt_br");
  EXPECT_STREQ(host.local[1].desc, "Região do Sistema");
  // Position 9 is the sound output option, whose labels are words of their own rather than the
  // shared on and off.
  EXPECT_STREQ(label_of(host.local[9], "stereo"), "Estéreo");
  EXPECT_STREQ(label_of(host.local[3], "disabled"), "Desativado");
  EXPECT_STREQ(host.local[23].desc, "Velocidade da CPU");
  // Declaring again replaces host, so us and local now belong to the Turkish declaration.
  declare(1, true, RETRO_LANGUAGE_TURKISH);
  expect_translation(host.us, host.local, "tr");
  EXPECT_STREQ(host.local[1].desc, "Sistem Bölgesi");
  EXPECT_STREQ(label_of(host.local[0], "auto"), "Otomatik");
  EXPECT_STREQ(label_of(host.local[15], "disabled"), "Devre Dışı");
  EXPECT_STREQ(host.local[23].desc, "İşlemci Hızı");
}

// A version 2 host gets categories; each option lies in the category of its
// area, and the definitions say what the version 1 tables say.
TEST(OptionTables, CategoriesThroughVersion2) {
  // The expected place of each option. It is read with at(), which throws for an unknown key, so a
  // new option needs an entry here too.
  const std::map<std::string, std::string> category_of = {{"vantrel_system_hw", "system"},
                                                          {"vantrel_region_detect", "system"},
                                                          {"vantrel_bios", "system"},
                                                          {"vantrel_lock_on", "system"},
                                                          {"vantrel_bram", "mega_cd"},
                                                          {"vantrel_force_dtack", "hacks"},
                                                          {"vantrel_addr_error", "hacks"},
                                                          {"vantrel_overclock", "hacks"},
                                                          {"vantrel_no_sprite_limit", "hacks"},
                                                          {"vantrel_ym2413", "audio"},
                                                          {"vantrel_ym2612", "audio"},
                                                          {"vantrel_sound_output", "audio"},
                                                          {"vantrel_psg_preamp", "audio"},
                                                          {"vantrel_fm_preamp", "audio"},
                                                          {"vantrel_audio_filter", "audio"},
                                                          {"vantrel_lowpass_range", "audio"},
                                                          {"vantrel_drelvin_ntsc_filter", "video"},
                                                          {"vantrel_lcd_filter", "video"},
                                                          {"vantrel_overscan", "video"},
                                                          {"vantrel_gg_extra", "video"},
                                                          {"vantrel_aspect_ratio", "video"},
                                                          {"vantrel_render", "video"},
                                                          {"vantrel_gun_cursor", "input"},
                                                          {"vantrel_gun_input", "input"},
                                                          {"vantrel_invert_mouse", "input"}};
  // English has no local table and the other two have one, so both shapes of the version 2
  // declaration are covered.
  for (unsigned lang : {(unsigned)RETRO_LANGUAGE_ENGLISH, (unsigned)RETRO_LANGUAGE_PORTUGUESE_BRAZIL,
                        (unsigned)RETRO_LANGUAGE_TURKISH}) {
    SCOPED_TRACE(lang);
    // the version 1 tables of the same language, to compare with
    declare(1, true, lang);
    // Copied because the next declare() replaces host. The extra element takes the end entry
    // along. The copy is shallow: the texts still belong to the core's tables.
    std::vector<retro_core_option_definition> v1_us(host.us, host.us + english_count + 1), v1_local;
    if (host.local) v1_local.assign(host.local, host.local + english_count + 1);
    declare(2, true, lang);
    // A version 2 host gets its tables through the newer call alone, not through both.
    EXPECT_EQ(host.intl_calls, 0);
    ASSERT_EQ(host.v2_calls, 1);
    ASSERT_NE(host.us2, nullptr);
    // Both directions at once: a local table for Portuguese and Turkish, and none for English.
    ASSERT_EQ(host.local2 != nullptr, lang != RETRO_LANGUAGE_ENGLISH);
    // Checks the main and the local table by the same steps, each against the version 1 table of
    // its own language. For English the second pointer is null and is skipped.
    for (const retro_core_options_v2 *o : {host.us2, host.local2}) {
      if (!o) continue;
      const auto &v1 = o == host.us2 ? v1_us : v1_local;
      std::set<std::string> keys;
      for (const retro_core_option_v2_category *c = o->categories; c->key; c++) {
        keys.insert(c->key);
        ASSERT_NE(c->desc, nullptr);
        ASSERT_NE(c->info, nullptr);
        EXPECT_GT(strlen(c->info), 20u) << c->key;
      }
      // Compared as a set, so the order of the categories plays no part here.
      EXPECT_EQ(keys, (std::set<std::string>{"system", "mega_cd", "video", "audio", "input", "hacks"}));
      size_t n = 0;
      for (const retro_core_option_v2_definition *d = o->definitions; d->key; d++, n++) {
        // Guards the indexing of english and v1 below, should the version 2 table have more
        // entries than expected.
        ASSERT_LT(n, english_count);
        EXPECT_STREQ(d->key, english[n].key);
        // An option without a category shows up as "(none)" in the failure message instead of a
        // null pointer being turned into a string.
        EXPECT_EQ(category_of.at(d->key), d->category_key ? d->category_key : "(none)");
        EXPECT_STREQ(d->desc, v1[n].desc);
        EXPECT_STREQ(d->info, v1[n].info);
        EXPECT_STREQ(d->default_value, v1[n].default_value);
        size_t k = 0;
        // Walks the version 2 values. k is declared outside the loop because the check after it
        // needs to know where the list ended.
        for (; d->values[k].value; k++) {
          EXPECT_STREQ(d->values[k].value, v1[n].values[k].value);
          // Null labels are turned into empty strings first, so a missing label and an empty one
          // count as equal.
          EXPECT_STREQ(d->values[k].label ? d->values[k].label : "",
                       v1[n].values[k].label ? v1[n].values[k].label : "");
        }
        // The version 1 list must end at the same place. Without this, a version 2 list that
        // merely stopped early would pass.
        EXPECT_EQ(v1[n].values[k].value, nullptr) << d->key;
      }
      // Together with the upper bound inside the loop this fixes the exact length; too short a
      // table fails here.
      EXPECT_EQ(n, english_count);
    }
  }
  declare(2, true, RETRO_LANGUAGE_TURKISH);
  // Fixes the place of the hacks category, the last of six. The main table stays English even when
  // the host's language is Turkish.
  EXPECT_STREQ(host.local2->categories[5].desc, "Öykünme Hileleri");
  EXPECT_STREQ(host.us2->categories[5].desc, "Emulation Hacks");
}

// Languages without a translation, among them codes given as plain numbers, still get the options
// declared once, with only the English table.
TEST(OptionTables, NoLocalTableForOtherLanguages) {
  for (unsigned lang : {(unsigned)RETRO_LANGUAGE_FRENCH, (unsigned)RETRO_LANGUAGE_JAPANESE, 19u, 400u}) {
    declare(1, true, lang);
    EXPECT_EQ(host.intl_calls, 1);
    EXPECT_EQ(host.local, nullptr) << lang;
  }
  // Turkish does have a table, so a null local pointer here shows that a failed query isn't read
  // as an answer.
  declare(1, true, RETRO_LANGUAGE_TURKISH, false); // language query fails
  EXPECT_EQ(host.local, nullptr);
}

TEST(OptionTables, PlainVariablesForVersion0) {
  // A host that answers version 0 and one that doesn't answer at all must both get the old list of
  // key and text pairs.
  for (bool has_version : {true, false}) {
    declare(0, has_version, RETRO_LANGUAGE_ENGLISH);
    EXPECT_EQ(host.intl_calls, 0);
    ASSERT_EQ(host.variables_calls, 1);
    ASSERT_EQ(host.variables.size(), english_count);
    EXPECT_EQ(host.variables[0].second,
              "System Hardware; auto|sg-1000|sg-1000 II|mark-III|master system|master system II|game gear|"
              "mega drive / genesis");
    for (size_t i = 0; i < english_count; i++) {
      // In this old format the first value listed is the default, so the default moves to the
      // front and is left out of its usual place. For the PSG preamp the text runs 150, 0, 5, 10
      // and so on, with 150 not repeated between 145 and 155.
      EXPECT_EQ(host.variables[i].first, english[i].key);
      // "Description; default|other values in table order"
      std::string expect = std::string(english[i].desc) + "; " + english[i].def;
      for (const auto &v : value_list(english[i].values))
        if (v != english[i].def) expect += "|" + v;
      EXPECT_EQ(host.variables[i].second, expect);
    }
  }
  // The first 28 characters end just after "10", enough to show the default in front and the
  // others following from the start of the range.
  EXPECT_EQ(host.variables[10].second.substr(0, 28), "PSG Preamp Level; 150|0|5|10");
}

TEST(OptionTables, ControllerDeclarations) {
  host = fake_host();
  controllers_declare(fake_env);
  EXPECT_EQ(host.controller_calls, 1);
  typedef std::vector<std::pair<std::string, unsigned>> types;
  // The ids follow libretro's subclass scheme: the low byte is the base device, the part above it
  // the subclass number plus one. 0x201 is thus subclass 1 of device 1, the joypad, and 0x304 is
  // subclass 2 of device 4, the light gun.
  const types both_head = {{"Joypad Auto", 0x001},
                           {"Joypad Port Empty", 0x000},
                           {"MD Joypad 3 Button", 0x101},
                           {"MD Joypad 6 Button", 0x201},
                           {"MS Joypad 2 Button", 0x301},
                           {"MD Joypad 3 Button + 4-WayPlay", 0x401},
                           {"MD Joypad 6 Button + 4-WayPlay", 0x501},
                           {"MD Joypad 3 Button + Teamplayer", 0x601},
                           {"MD Joypad 6 Button + Teamplayer", 0x701},
                           {"MS Joypad 2 Button + Master Tap", 0x801}};
  // Offered on the second port only, between the pads and the remaining devices; the order is part
  // of what is compared.
  const types guns = {{"MD Menacer", 0x204}, {"MD Justifiers", 0x304}};
  const types both_tail = {{"MS Light Phaser", 0x104},  {"MS Paddle Control", 0x105}, {"MS Sports Pad", 0x205},
                           {"MS Graphic Board", 0x106}, {"MD XE-1AP", 0x305},         {"MD Mouse", 0x002}};
  // Built from the shared parts: 10 + 6 = 16 types for the first port and 10 + 2 + 6 = 18 for the
  // second.
  types port1 = both_head, port2 = both_head;
  port1.insert(port1.end(), both_tail.begin(), both_tail.end());
  port2.insert(port2.end(), guns.begin(), guns.end());
  port2.insert(port2.end(), both_tail.begin(), both_tail.end());
  ASSERT_EQ(host.ports.size(), 2u);
  EXPECT_EQ(host.ports[0], port1);
  EXPECT_EQ(host.ports[1], port2);

  EXPECT_EQ(host.descriptor_calls, 1);
  // clang-format off
  const struct { unsigned id; const char *label; } buttons[12] = {
    {RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left"}, {RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up"},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down"}, {RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right"},
    {RETRO_DEVICE_ID_JOYPAD_B, "B"}, {RETRO_DEVICE_ID_JOYPAD_A, "C"}, {RETRO_DEVICE_ID_JOYPAD_X, "Y"},
    {RETRO_DEVICE_ID_JOYPAD_Y, "A"}, {RETRO_DEVICE_ID_JOYPAD_L, "X"}, {RETRO_DEVICE_ID_JOYPAD_R, "Z"},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, "Mode"}, {RETRO_DEVICE_ID_JOYPAD_START, "Start"}};
  // clang-format on
  ASSERT_EQ(host.descriptors.size(), 96u);
  // 96 descriptors are 8 ports of 12 buttons, port by port. Entry 13 is port 1, button 1, "D-Pad
  // Up".
  for (unsigned i = 0; i < 96; i++) {
    const auto &d = host.descriptors[i];
    EXPECT_EQ(d.port, i / 12);
    EXPECT_EQ(d.device, (unsigned)RETRO_DEVICE_JOYPAD);
    EXPECT_EQ(d.index, 0u);
    // The id names the host's pad and the label the console's button, and the two differ: the
    // host's Y is labelled "A" and its A is labelled "C".
    EXPECT_EQ(d.id, buttons[i % 12].id);
    EXPECT_STREQ(d.description, buttons[i % 12].label);
  }
}

// ------------------------------------------------------- option reader

namespace {

// Plays the cartridge's save memory. It lies outside the fixture, so SetUp has to fill it anew for
// each test.
u8 save_buffer[0x10000];

// Puts the globals the option reader uses into a known state before each test. A test then sets
// host.values, calls check_variables() and looks at config, the machine's state and the calls
// counted in wrap_log.
struct Options : ::testing::Test {
  void SetUp() override {
    host = fake_host();
    // check_variables() takes no host argument; its queries reach the fake host through this
    // global.
    environ_cb = fake_env;
    wrap_log.clear();
    // Zeroes all settings, then puts back two whose resting value isn't 0: the FM unit's automatic
    // value 2 and the normal CPU speed of 100 percent.
    memset(&config, 0, sizeof(config));
    config.sms_fm_unit = 2;
    config.cpu_speed_percent = 100;
    // 0 stands for no machine loaded; tests that need a running console set system_hw themselves.
    system_hw = 0;
    save_dir = nullptr;
    sram.buffer = save_buffer;
    // A pattern that a cleared or overwritten buffer wouldn't match: byte 0 is 1, and byte 37 is
    // 37 * 7 + 1 = 260, kept as 4. buffer_intact() works out the same formula, so the two must be
    // changed together.
    for (size_t i = 0; i < sizeof(save_buffer); i++) save_buffer[i] = (u8)(i * 7 + 1);
    bitmap.viewport.active_w = 320;
    bitmap.viewport.active_h = 224;
    // Starts with no change noted, so the flags a test finds were raised by its own calls.
    bitmap.viewport.change_flags = 0;
    bitmap.viewport.border_x = 0;
    frame_view_changed();
    // With the delay at 0 a chosen CPU speed takes effect at once; CpuSpeed sets the delay where
    // it is the thing under test.
    overclock_delay = 0;
  }
  void TearDown() override {
    // Leaves no pointer to this fixture's buffer or callback behind for tests that run later.
    sram.buffer = nullptr;
    environ_cb = nullptr;
  }
  // Takes a first reading and then empties the log, so that later counts show only what a changed
  // option caused. Values already placed in host.values are part of that reading.
  void load_defaults() {
    check_variables(true);
    wrap_log.clear();
  }
  // True while each byte of save_buffer still has the pattern from SetUp, which shows that a
  // restart has not lost the save memory.
  bool buffer_intact() {
    for (size_t i = 0; i < sizeof(save_buffer); i++)
      if (save_buffer[i] != (u8)(i * 7 + 1)) return false;
    return true;
  }
};

} // namespace

TEST_F(Options, DefaultsWhenTheHostGivesNothing) {
  // host.values is empty, so each query fails and the reader has to supply the defaults itself.
  check_variables(true);
  EXPECT_EQ(config.forced_system, 0);
  EXPECT_EQ(config.forced_region, 0);
  EXPECT_EQ(config.force_dtack, 1);
  EXPECT_EQ(config.address_errors, 1);
  EXPECT_EQ(m68k.address_error_on, 1u);
  EXPECT_EQ(config.sms_fm_unit, 2);
  EXPECT_EQ(config.psg_preamp, 150);
  EXPECT_EQ(config.fm_preamp, 100);
  // 60 percent as a fraction of 65536: 60 * 65536 / 100 = 39321.6, cut to a whole number.
  EXPECT_EQ(config.lowpass_range, 39321);
  EXPECT_EQ(config.fm_cycle_exact, 0);
  EXPECT_EQ(config.fm_chip_variant, 0);
  EXPECT_EQ(wrap_log.last_variant, 0);
  // The declared default is "lightgun", which gives 0, so this is a separate fallback for a host
  // that doesn't answer.
  EXPECT_EQ(retro_gun_mode, 1u); // touchscreen when the host is silent
  EXPECT_EQ(config.cpu_speed_percent, 100u);
  EXPECT_STREQ(CD_BRAM_EU, "./scd_E.brm"); // no folder: the current one
  // No machine yet: nothing restarts, re-detects or rebuilds the cartridge.
  EXPECT_EQ(wrap_log.count("system_init"), 0);
  EXPECT_EQ(wrap_log.count("get_region"), 0);
  EXPECT_EQ(wrap_log.count("sms_cart_init"), 0);
  EXPECT_EQ(wrap_log.count("sound_init"), 0);
}

// One value at a time, with the setting it must produce. Where two settings hang on one option
// they are folded into one number: 0x12 is fm_cycle_exact 1 with fm_chip_variant 2, and the
// address error case joins both flags so that 0 means both are off.
TEST_F(Options, ValueTable) {
  struct {
    const char *key, *value;
    // A function rather than a value, because the setting must be read after check_variables() has
    // run for the case. The lambdas capture nothing and so convert to plain function pointers.
    int (*field)();
    int expect;
  } cases[] = {
      {"vantrel_system_hw", "sg-1000", [] { return (int)config.forced_system; }, 0x10},
      {"vantrel_system_hw", "sg-1000 II", [] { return (int)config.forced_system; }, 0x11},
      {"vantrel_system_hw", "mark-III", [] { return (int)config.forced_system; }, 0x12},
      {"vantrel_system_hw", "master system", [] { return (int)config.forced_system; }, 0x20},
      {"vantrel_system_hw", "master system II", [] { return (int)config.forced_system; }, 0x21},
      {"vantrel_system_hw", "game gear", [] { return (int)config.forced_system; }, 0x40},
      {"vantrel_system_hw", "mega drive / genesis", [] { return (int)config.forced_system; }, 0x80},
      {"vantrel_system_hw", "bogus", [] { return (int)config.forced_system; }, 0},
      {"vantrel_bios", "enabled", [] { return (int)config.bios_flags; }, 3},
      {"vantrel_bios", "bogus", [] { return (int)config.bios_flags; }, 0},
      {"vantrel_region_detect", "ntsc-u", [] { return (int)config.forced_region; }, 1},
      {"vantrel_region_detect", "pal", [] { return (int)config.forced_region; }, 2},
      {"vantrel_region_detect", "ntsc-j", [] { return (int)config.forced_region; }, 3},
      {"vantrel_force_dtack", "disabled", [] { return (int)config.force_dtack; }, 0},
      {"vantrel_force_dtack", "enabled", [] { return (int)config.force_dtack; }, 1},
      {"vantrel_addr_error", "disabled", [] { return (int)(config.address_errors | m68k.address_error_on); }, 0},
      {"vantrel_lock_on", "game genie", [] { return (int)config.lock_on_device; }, 1},
      {"vantrel_lock_on", "action replay (pro)", [] { return (int)config.lock_on_device; }, 2},
      {"vantrel_lock_on", "sonic & knuckles", [] { return (int)config.lock_on_device; }, 3},
      {"vantrel_ym2413", "enabled", [] { return (int)config.sms_fm_unit; }, 1},
      {"vantrel_ym2413", "disabled", [] { return (int)config.sms_fm_unit; }, 0},
      {"vantrel_ym2413", "bogus", [] { return (int)config.sms_fm_unit; }, 2},
      {"vantrel_sound_output", "mono", [] { return (int)config.mono_output; }, 1},
      {"vantrel_psg_preamp", "35", [] { return (int)config.psg_preamp; }, 35},
      {"vantrel_fm_preamp", "200", [] { return (int)config.fm_preamp; }, 200},
      {"vantrel_audio_filter", "low-pass", [] { return (int)config.audio_filter; }, 1},
      {"vantrel_lowpass_range", "5", [] { return (int)config.lowpass_range; }, 3276},
      {"vantrel_lowpass_range", "95", [] { return (int)config.lowpass_range; }, 62259},
      {"vantrel_ym2612", "ostrel (asic ym3438)", [] { return (int)config.fm_chip_variant; }, 1},
      {"vantrel_ym2612", "ostrel (enhanced ym3438)", [] { return (int)config.fm_chip_variant; }, 2},
      {"vantrel_ym2612", "nuked (ym2612)", [] { return config.fm_cycle_exact * 16 + config.fm_chip_variant; }, 0x12},
      {"vantrel_ym2612", "nuked (ym3438)", [] { return config.fm_cycle_exact * 16 + config.fm_chip_variant; }, 0x22},
      {"vantrel_drelvin_ntsc_filter", "rgb", [] { return (int)config.ntsc_filter; }, 1},
      {"vantrel_lcd_filter", "enabled", [] { return (int)config.lcd_ghosting; }, 204},
      {"vantrel_overscan", "top/bottom", [] { return (int)config.borders; }, 1},
      {"vantrel_overscan", "left/right", [] { return (int)config.borders; }, 2},
      {"vantrel_overscan", "full", [] { return (int)config.borders; }, 3},
      {"vantrel_gg_extra", "enabled", [] { return (int)config.gg_extended_screen; }, 1},
      {"vantrel_aspect_ratio", "NTSC PAR", [] { return (int)config.aspect_mode; }, 1},
      {"vantrel_aspect_ratio", "PAL PAR", [] { return (int)config.aspect_mode; }, 2},
      {"vantrel_render", "double field", [] { return (int)config.interlace_double; }, 1},
      {"vantrel_gun_cursor", "enabled", [] { return (int)config.gun_crosshair; }, 1},
      {"vantrel_gun_input", "lightgun", [] { return (int)retro_gun_mode; }, 0},
      {"vantrel_invert_mouse", "enabled", [] { return (int)config.invert_mouse_y; }, 1},
      {"vantrel_overclock", "175%", [] { return (int)config.cpu_speed_percent; }, 175},
      {"vantrel_no_sprite_limit", "enabled", [] { return (int)config.no_sprite_limit; }, 1},
  };
  for (auto &c : cases) {
    // Removes the value of the previous case, so that just one option is answered. config itself
    // isn't cleared: "bogus" follows "mega drive / genesis" directly, and the expected 0 shows
    // that an unknown console falls back to automatic.
    host.values.clear();
    host.values[c.key] = c.value;
    check_variables(true);
    EXPECT_EQ(c.field(), c.expect) << c.key << " = " << c.value;
  }
}

// Number values from a host that lists them only as text: anything but a
// whole number in the listed range (far out of range, negative, junk,
// trailing text) keeps the setting instead of overflowing the scaling.
TEST_F(Options, NumberValuesOutOfRangeKeepTheirSetting) {
  // Starts from values that are valid but not the defaults. Otherwise a bad value that reset the
  // setting would look the same as one that left it alone.
  host.values = {{"vantrel_psg_preamp", "35"}, {"vantrel_fm_preamp", "200"}, {"vantrel_lowpass_range", "95"}};
  check_variables(true);
  // clang-format off
  const char *bad[][3] = {{"-50516", "-50516", "-50516"}, {"99999999999", "99999999999", "99999999999"},
                          {"2147483648", "2147483648", "2147483648"}, {"201", "201", "96"},
                          {"-1", "-5", "4"}, {"abc", "abc", "abc"}, {"", "", ""}, {"50x", "50x", "50x"}, {" ", " ", " "}};
  // clang-format on
  for (auto &b : bad) {
    SCOPED_TRACE(b[2]);
    // The three columns are needed because the ranges differ: 201 is just past the preamps' 200,
    // while 96 and 4 lie just outside the filter's 5 to 95. 2147483648 is one more than a 32-bit
    // int can hold.
    host.values = {{"vantrel_psg_preamp", b[0]}, {"vantrel_fm_preamp", b[1]}, {"vantrel_lowpass_range", b[2]}};
    check_variables(true);
    EXPECT_EQ(config.psg_preamp, 35);
    EXPECT_EQ(config.fm_preamp, 200);
    EXPECT_EQ(config.lowpass_range, 62259);
    // The value passed on to the sound chip must be the kept one too, not just the stored setting.
    EXPECT_EQ(wrap_log.last_psg_preamp, 35u);
  }
  // An option with no answer is treated unlike one with a bad answer: it returns to its default
  // instead of keeping the last setting.
  host.values.clear(); // none set: the defaults
  check_variables(true);
  EXPECT_EQ(config.psg_preamp, 150);
  EXPECT_EQ(config.fm_preamp, 100);
  EXPECT_EQ(config.lowpass_range, 39321);
}

TEST_F(Options, UnlistedValuesKeepTheirSetting) {
  host.values = {{"vantrel_sound_output", "mono"}, {"vantrel_lcd_filter", "enabled"},
                 {"vantrel_overscan", "full"},     {"vantrel_gg_extra", "enabled"},
                 {"vantrel_overclock", "150%"},    {"vantrel_drelvin_ntsc_filter", "rgb"}};
  check_variables(true);
  // Changes the values in place and keeps the keys, so each of these options is still answered,
  // but with text that isn't on its list.
  for (auto &kv : host.values) kv.second = "bogus";
  check_variables(true);
  // All six keep the setting from the first reading. The console, boot ROM and FM unit options act
  // differently, falling back to their defaults on such text, as ValueTable shows.
  EXPECT_EQ(config.mono_output, 1);
  EXPECT_EQ(config.lcd_ghosting, 204);
  EXPECT_EQ(config.borders, 3);
  EXPECT_EQ(config.gg_extended_screen, 1);
  EXPECT_EQ(config.cpu_speed_percent, 150u);
  EXPECT_EQ(config.ntsc_filter, 1);
}

// Follows fm_cycle_exact from 0 to 1, to 2 and back to 0. Sound is set up again only when the step
// crosses between zero and non-zero, that is, when another engine takes over.
TEST_F(Options, FmEngineSwitches) {
  load_defaults();
  host.values["vantrel_ym2612"] = "nuked (ym2612)";
  check_variables(false);
  EXPECT_EQ(wrap_log.count("sound_init"), 1); // table-driven -> cycle-exact
  EXPECT_EQ(wrap_log.last_chip_type, 1u);
  wrap_log.clear();
  host.values["vantrel_ym2612"] = "nuked (ym3438)";
  check_variables(false);
  // From 1 to 2 the engine stays the same, so its chip type is changed without setting up sound
  // again.
  EXPECT_EQ(wrap_log.count("sound_init"), 0); // only the chip type
  EXPECT_EQ(wrap_log.last_chip_type, 2u);
  EXPECT_EQ(config.fm_cycle_exact, 2);
  wrap_log.clear();
  host.values["vantrel_ym2612"] = "ostrel (asic ym3438)";
  check_variables(false);
  // Back to the table-driven engine: it needs the set-up and a reset, and gets the chosen chip
  // variant.
  EXPECT_EQ(wrap_log.count("sound_init"), 1);
  EXPECT_EQ(wrap_log.count("sound_reset"), 1);
  EXPECT_EQ(wrap_log.last_variant, 1);
  EXPECT_EQ(config.fm_cycle_exact, 0);
}

// The panning handed on with the preamp depends on the console. The two Game Gear modes pass
// io_reg[6] through, the Mega Drive ignores it, and on the other 8-bit consoles 0x03 gives full
// output while 0x01 and 0x02 give none.
TEST_F(Options, PsgPanning) {
  // clang-format off
  struct { u8 hw; u8 io6; unsigned pan; } cases[] = {
    {HW_MEGA_DRIVE, 0x00, 0xFF}, {HW_GAME_GEAR, 0x5A, 0x5A}, {HW_GAME_GEAR_MS, 0x33, 0x33},
    {HW_MASTER_SYSTEM, 0xFF, 0xFF}, {HW_MASTER_SYSTEM, 0x03, 0xFF}, {HW_MASTER_SYSTEM, 0x01, 0x00},
    {HW_MARK_III, 0x02, 0x00},
  };
  // clang-format on
  host.values["vantrel_psg_preamp"] = "120";
  for (auto &c : cases) {
    // Console and register are set before the reading, as the panning is worked out from them
    // during check_variables().
    system_hw = c.hw;
    io_reg[6] = c.io6;
    check_variables(false);
    EXPECT_EQ(wrap_log.last_psg_preamp, 120u);
    EXPECT_EQ(wrap_log.last_psg_pan, c.pan) << std::hex << int(c.hw) << " " << int(c.io6);
  }
}

// On these consoles a new region changes the timing, the version register and the picture's
// geometry while the machine keeps running, without system_init.
TEST_F(Options, RegionChangeInPlace) {
  system_hw = HW_MEGA_DRIVE;
  region_code = 0x80;
  vdp_pal = 0;
  // An NTSC machine as the starting point; the view is then refreshed so that it belongs to 262
  // lines before the serial number is noted.
  lines_per_frame = 262;
  frame_view_changed();
  // Bit 0, the PAL flag of the VDP status, is clear here, so finding it set afterwards shows that
  // the region change did it.
  status = 0x3400;
  load_defaults();
  host.values["vantrel_region_detect"] = "pal";
  const u32 view = frame_view_serial;
  check_variables(false);
  EXPECT_NE(frame_view_serial, view) << "another line count: rows' places worked out again";
  EXPECT_EQ(wrap_log.count("get_region"), 1);
  EXPECT_EQ(wrap_log.count("audio_set_rate"), 1);
  EXPECT_EQ(wrap_log.count("system_init"), 0);
  EXPECT_EQ(lines_per_frame, 313);
  // 0x80 for an overseas machine, 0x40 for PAL and 0x20 for no expansion unit attached.
  EXPECT_EQ(io_reg[0], 0xE0);
  EXPECT_EQ(status & 1, 1);
  // The limit depends on region and picture height: 258 for PAL with 224 lines, and below 218 for
  // NTSC with 192 and 262 for NTSC with 240.
  EXPECT_EQ(vc_max, 258);
  EXPECT_EQ(bitmap.viewport.change_flags, VIEW_GEOMETRY | VIEW_MODE | VIEW_AV_INFO);

  // With the boot ROM on, bit 0 of the version register is set.
  config.bios_flags = 3;
  // bios_flags already holds 3, the value this option gives, so the region is the only change in
  // this reading.
  host.values["vantrel_bios"] = "enabled";
  host.values["vantrel_region_detect"] = "ntsc-j";
  bitmap.viewport.active_h = 192;
  check_variables(false);
  EXPECT_EQ(io_reg[0], 0x21);
  EXPECT_EQ(lines_per_frame, 262);
  EXPECT_EQ(vc_max, 218);

  // An 8-bit console's version register.
  system_hw = HW_GAME_GEAR;
  host.values["vantrel_region_detect"] = "ntsc-u";
  bitmap.viewport.active_h = 240;
  check_variables(false);
  // Comes to 0xC0: the region code 0x80 stands in bit 7 and again, shifted, in bit 6.
  EXPECT_EQ(io_reg[0], 0x80 | (0x80 >> 1));
  EXPECT_EQ(vc_max, 262);
  // A negative border cuts columns off: 48 on each side of 256 leaves 160, the width of the Game
  // Gear's screen.
  EXPECT_EQ(bitmap.viewport.border_x, -48);

  // The Pico's version register keeps the layout its reset gives it (it
  // goes into the state image), not the 8-bit consoles' one.
  system_hw = HW_PICO;
  host.values["vantrel_region_detect"] = "ntsc-j";
  check_variables(false);
  EXPECT_EQ(wrap_log.count("system_init"), 0);
  // A Japanese NTSC machine has neither of the two top bits, and bios_flags is still 3, so the
  // result is 0x21.
  EXPECT_EQ(io_reg[0], 0x20 | (config.bios_flags & 1));
  EXPECT_EQ(io_reg[0], io_version());
}

// Covers the option changes that restart the machine, and checks after them that the save memory
// has come through unchanged.
TEST_F(Options, RestartsKeepTheSaveBuffer) {
  // Master System with the boot ROM: a region change restarts.
  system_hw = HW_MASTER_SYSTEM;
  // Set before the defaults are loaded, so the boot ROM is part of the starting state and the
  // region is the only later change.
  host.values["vantrel_bios"] = "enabled";
  load_defaults();
  host.values["vantrel_region_detect"] = "pal";
  check_variables(false);
  EXPECT_EQ(wrap_log.count("system_init"), 1);
  EXPECT_EQ(wrap_log.count("system_reset"), 1);
  EXPECT_EQ(wrap_log.count("audio_init"), 1);
  EXPECT_TRUE(buffer_intact());
  // A restart also starts the overclock delay again, so the machine boots at normal speed.
  EXPECT_EQ(overclock_delay, OVERCLOCK_DELAY_FRAMES);
  EXPECT_EQ(bitmap.viewport.change_flags, 0x0B);

  // A console change restarts with the chosen console.
  // clang-format off
  struct { const char *value; u8 rom; u8 hw; } consoles[] = {
    {"game gear", 0x40, HW_GAME_GEAR}, {"game gear", 0x20, HW_GAME_GEAR_MS},
    {"mega drive / genesis", 0x80, HW_MEGA_DRIVE}, {"mega drive / genesis", 0x20, HW_MD_8BIT_MODE},
    {"auto", 0x21, 0x21}, {"mark-III", 0x20, HW_MARK_III},
  };
  // clang-format on
  for (auto &c : consoles) {
    romtype = c.rom;
    // No option value gives 0xEE, so each row counts as a change of console, even the two that ask
    // for the game gear in a row.
    config.forced_system = 0xEE;
    host.values["vantrel_system_hw"] = c.value;
    wrap_log.clear();
    check_variables(false);
    // The result depends on the ROM type as well as the option: game gear with a 0x40 ROM is a
    // Game Gear, with a 0x20 ROM it is HW_GAME_GEAR_MS, and "auto" takes the ROM type itself.
    EXPECT_EQ(system_hw, c.hw) << c.value;
    EXPECT_EQ(wrap_log.count("system_init"), 1);
    EXPECT_TRUE(buffer_intact());
  }

  // The lock-on option restarts only the Mega Drive.
  system_hw = HW_MEGA_DRIVE;
  // The console is set by hand just above while the console option keeps its last value, so only
  // the lock-on device differs from the previous reading.
  host.values["vantrel_lock_on"] = "game genie";
  wrap_log.clear();
  check_variables(false);
  EXPECT_EQ(wrap_log.count("system_init"), 1);
  EXPECT_TRUE(buffer_intact());
  system_hw = HW_PICO;
  // Going from game genie to disabled is a change as well, yet the Pico must not restart for it.
  host.values["vantrel_lock_on"] = "disabled";
  wrap_log.clear();
  check_variables(false);
  EXPECT_EQ(wrap_log.count("system_init"), 0);

  // A machine restart without save memory (a disc) has nothing to keep.
  sram.buffer = nullptr;
  // With a null buffer the restart must neither save nor restore anything; reaching the count
  // below shows that it got through.
  system_hw = HW_MEGA_CD;
  host.values["vantrel_region_detect"] = "ntsc-u";
  wrap_log.clear();
  check_variables(false);
  EXPECT_EQ(wrap_log.count("system_init"), 1);
}

// The log isn't cleared after the start, so the counts of sms_cart_init add up over the test: 0,
// 1, 2 and still 2.
TEST_F(Options, AutomaticFmUnitRerunsTheCartridgeSetUp) {
  system_hw = HW_MASTER_SYSTEM;
  load_defaults();
  // A fixed choice is stored as it is; only "auto" leaves the decision to the cartridge set-up.
  host.values["vantrel_ym2413"] = "enabled";
  check_variables(false);
  EXPECT_EQ(wrap_log.count("sms_cart_init"), 0);
  host.values["vantrel_ym2413"] = "auto";
  check_variables(false);
  EXPECT_EQ(wrap_log.count("sms_cart_init"), 1);
  EXPECT_EQ(config.sms_fm_unit, 3); // resolved by the cartridge code
  EXPECT_TRUE(buffer_intact());
  check_variables(false); // 3 differs from the option's 2: again
  EXPECT_EQ(wrap_log.count("sms_cart_init"), 2);

  // Here too the stored 0 differs from the 2 of "auto", but the Mega Drive has no such set-up to
  // run again.
  system_hw = HW_MEGA_DRIVE;
  config.sms_fm_unit = 0;
  check_variables(false);
  EXPECT_EQ(wrap_log.count("sms_cart_init"), 2);
}

TEST_F(Options, CpuSpeed) {
  struct {
    const char *value;
    // The ratio is 0x100000 * 100 / percent, cut to a whole number, so a faster CPU has a smaller
    // one. For 125 it is 1048576 * 100 / 125 = 838860, or 0xCCCCC.
    u32 ratio;
  } cases[] = {
      {"100%", 0x100000}, {"125%", 0xCCCCC}, {"150%", 0xAAAAA}, {"175%", 0x92492}, {"200%", 0x80000},
  };
  system_hw = HW_MEGA_DRIVE;
  for (auto &c : cases) {
    host.values["vantrel_overclock"] = c.value;
    check_variables(false);
    EXPECT_EQ(m68k.speed_ratio, c.ratio) << c.value;
    // On the Mega Drive only the 68K is sped up; the Z80 stays at 1.0.
    EXPECT_EQ(z80_cycle_ratio, (u32)CYCLE_RATIO_ONE);
  }
  system_hw = HW_GAME_GEAR;
  host.values["vantrel_overclock"] = "150%";
  check_variables(false);
  // On an 8-bit console the roles are swapped: the Z80 gets the ratio, and the 68K's must return
  // to 1.0 from the 200% left by the loop.
  EXPECT_EQ(m68k.speed_ratio, (u32)CYCLE_RATIO_ONE);
  EXPECT_EQ(z80_cycle_ratio, 0xAAAAAu);

  // During the start-up delay both stay at 1.0 until it runs out.
  overclock_delay = 100;
  // Called directly, since the ratios have to follow the delay without any option being read
  // again.
  update_overclock();
  EXPECT_EQ(z80_cycle_ratio, (u32)CYCLE_RATIO_ONE);
  overclock_delay = 0;
  update_overclock();
  EXPECT_EQ(z80_cycle_ratio, 0xAAAAAu);

  // A restart restarts the delay: ratios back at 1.0.
  host.values["vantrel_system_hw"] = "master system";
  // The CPU speed option still says 150%, so the ratio of 1.0 comes from the delay that the
  // restart set.
  check_variables(false);
  EXPECT_EQ(overclock_delay, 100);
  EXPECT_EQ(z80_cycle_ratio, (u32)CYCLE_RATIO_ONE);
}

// Options that alter the picture's shape must raise the change flags, and those that move its rows
// must also change frame_view_serial. Reading the same values again must do neither.
TEST_F(Options, GeometryAndBorders) {
  system_hw = HW_GAME_GEAR;
  load_defaults();
  host.values["vantrel_aspect_ratio"] = "PAL PAR";
  check_variables(false);
  EXPECT_EQ(bitmap.viewport.change_flags, 0x0B);
  EXPECT_EQ(bitmap.viewport.border_x, -48);
  // Cleared by hand between steps, because flags left from the first change would hide whether the
  // second reading raised any.
  bitmap.viewport.change_flags = 0;
  check_variables(false); // nothing changed
  EXPECT_EQ(bitmap.viewport.change_flags, 0);
  host.values["vantrel_gg_extra"] = "enabled";
  check_variables(false);
  // The extended screen shows the full width, so the 48 cut columns come back and the border goes
  // from -48 to 0.
  EXPECT_EQ(bitmap.viewport.border_x, 0);
  // borders and both fields' output put rows elsewhere: worked out again
  u32 view = frame_view_serial;
  host.values["vantrel_overscan"] = "left/right";
  check_variables(false);
  // Side borders add 14 columns instead of cutting any off.
  EXPECT_EQ(bitmap.viewport.border_x, 14);
  EXPECT_NE(frame_view_serial, view);
  // Taken again so that the next comparison sees the interlace option alone and not the change of
  // borders.
  view = frame_view_serial;
  host.values["vantrel_render"] = "double field";
  check_variables(false);
  EXPECT_EQ(config.interlace_double, 1);
  EXPECT_NE(frame_view_serial, view);
  bitmap.viewport.change_flags = 0;
  static u8 filter_tables[2];
  // Gives both table pointers a non-null address before a filter is chosen. The bytes aren't real
  // tables, so the pointers go back to null at the end of the test.
  sms_ntsc = (sms_ntsc_table *)&filter_tables[0];
  md_ntsc = (md_ntsc_table *)&filter_tables[1];
  ntsc_tables_preset = -1; // tables allocated anew
  host.values["vantrel_drelvin_ntsc_filter"] = "composite";
  check_variables(false);
  EXPECT_EQ(bitmap.viewport.change_flags, 0x0B);
  EXPECT_EQ(wrap_log.last_ntsc_preset, 1);
  EXPECT_EQ(wrap_log.count("md_ntsc_init"), 1);
  // the same preset read again: the tables stay as they are; another one
  // builds them again
  check_variables(false);
  // ntsc_tables_preset remembers which preset the tables were built for, so the count stays at 1
  // until "rgb" asks for another.
  EXPECT_EQ(wrap_log.count("md_ntsc_init"), 1);
  host.values["vantrel_drelvin_ntsc_filter"] = "rgb";
  check_variables(false);
  EXPECT_EQ(wrap_log.count("md_ntsc_init"), 2);
  sms_ntsc = nullptr;
  md_ntsc = nullptr;
  ntsc_tables_preset = -1;
}

// The backup-RAM file names come from the save folder and either the region or the game's name.
TEST_F(Options, BackupRamPaths) {
  char dir[] = "/saves";
  save_dir = dir;
  strcpy(g_rom_name, "Game");
  check_variables(true);
  // With "per bios" each region has its own file, told apart by the last letter.
  EXPECT_STREQ(CD_BRAM_US, "/saves/scd_U.brm");
  EXPECT_STREQ(CD_BRAM_JP, "/saves/scd_J.brm");
  host.values["vantrel_bram"] = "per game";
  check_variables(true);
  // With "per game" all regions share one file named after the game.
  EXPECT_STREQ(CD_BRAM_EU, "/saves/Game.brm");
  EXPECT_STREQ(CD_BRAM_JP, "/saves/Game.brm");
  // A path too long for the buffers is refused, never cut into another name.
  std::string long_dir(4090, 'd');
  // 4090 characters for the folder and 9 for "/Game.brm" make 4099.
  save_dir = &long_dir[0];
  check_variables(true);
  // An empty name marks the refusal. A shortened path could be the name of some other file, which
  // would then be written over.
  EXPECT_STREQ(CD_BRAM_EU, "");
  EXPECT_STREQ(CD_BRAM_JP, "");
  // long_dir and dir are local to this test, so the global must not keep pointing to them.
  save_dir = nullptr;
}

// Options that do nothing on the running console are hidden: the Game
// Gear's screen, the Mega CD's backup-RAM files and the light-gun options
// with no gun on a port. The host is told only of changes; with nothing
// loaded everything is offered.
TEST_F(Options, OnlyOptionsThatApplyAreShown) {
  // Makes the core register its display callback and starts host.shown empty, so that the first
  // row shows what the core reports unasked.
  declare(2, true, RETRO_LANGUAGE_ENGLISH);
  environ_cb = fake_env;
  ASSERT_NE(host.display_cb, nullptr);
  // In the same order as expect below; both gun options share one condition.
  const char *keys[4] = {"vantrel_gg_extra", "vantrel_bram", "vantrel_gun_cursor", "vantrel_gun_input"};
  // clang-format off
  struct { u8 hw; u8 port0, port1; bool gg, cd, gun; } cases[] = {
    {0, PORT_GAMEPAD, PORT_GAMEPAD, true, true, true},
    {HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_GAMEPAD, false, false, false},
    {HW_GAME_GEAR, PORT_GAMEPAD, PORT_GAMEPAD, true, false, false},
    {HW_GAME_GEAR_MS, PORT_GAMEPAD, PORT_GAMEPAD, false, false, false},
    {HW_MEGA_CD, PORT_GAMEPAD, PORT_GAMEPAD, false, true, false},
    {HW_MEGA_DRIVE, PORT_GAMEPAD, PORT_MENACER, false, false, true},
    {HW_MEGA_CD, PORT_GAMEPAD, PORT_JUSTIFIERS, false, true, true},
    {HW_MASTER_SYSTEM, PORT_LIGHT_PHASER, PORT_GAMEPAD, false, false, true},
    {HW_MASTER_SYSTEM, PORT_MOUSE, PORT_NONE, false, false, false},
  };
  // clang-format on
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << int(c.hw) << " " << int(c.port0) << " " << int(c.port1));
    system_hw = c.hw;
    input.port_kind[0] = c.port0;
    input.port_kind[1] = c.port1;
    // Run after the console and both ports are set, as the callback judges the state it finds at
    // that moment.
    host.display_cb();
    const bool expect[4] = {c.gg, c.cd, c.gun, c.gun};
    for (int i = 0; i < 4; i++) {
      // shown carries over from row to row because only changes are reported. The first row, where
      // all is visible, must therefore already have named all four.
      ASSERT_EQ(host.shown.count(keys[i]), 1u) << keys[i];
      EXPECT_EQ(host.shown[keys[i]], expect[i]) << keys[i];
    }
    EXPECT_EQ(host.shown.size(), 4u) << "only these four are ever hidden";
    // A second call in the same state must return false and send nothing, so that the host doesn't
    // redraw its menu for no reason.
    int calls = host.display_calls;
    EXPECT_FALSE(host.display_cb()) << "nothing changed";
    EXPECT_EQ(host.display_calls, calls);
  }
  // SetUp doesn't touch the port kinds, so they are put back here for the tests that follow.
  input.port_kind[0] = input.port_kind[1] = PORT_GAMEPAD;
  system_hw = 0;
}
