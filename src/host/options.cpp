// Core options: one table of every option with its texts in each language
// the core offers, the declarations built from it for the host (categories,
// translated labels, older forms), which options apply to the running
// console, and the reading of every option into the settings record.
#include "host/config.h"
#include "host/libretro_host.h"
#include "host/fileio.h"
#include "core/system.h"
#include "core/loadrom.h"
#include "core/io_ctrl.h"
#include "cart/sram.h"
#include "cart/sms_cart.h"
#include "cart/md_cart.h"
#include "sound/sound.h"
#include "sound/opn2.h"
#include "video/vdp_ctrl.h"
#include "video/ntsc.h"
#include "input/input.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include <libretro.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Turns one table of options into the declarations a libretro host shows, and the host's answers
// back into the settings in config. options_declare asks which form the host understands and
// builds that form from option_rows; options_update_display later hides rows that do nothing on
// the running console. check_variables reads values through pick, which matches them by position,
// and option_number, which checks a range, so the choice lists and the maps must keep the same
// order. Changes that need a new machine or a new picture layout are gathered while reading and
// carried out once at the end.
core_config config;
// Set by check_variables on each read: 0 for "lightgun", 1 for "touchscreen" or when the host
// gives no value. It lives outside config, so code that copies or resets config does not touch it.
u32 retro_gun_mode;

// Holds the save memory across a machine restart.
static u8 temp[0x10000];

// Languages of the option table: English, Brazilian Portuguese, Turkish.
#define OPTION_LANGUAGES 3

// A value and its label per language; a null translation shows the English
// label, a null English label the value itself.
struct option_choice {
  // The string exchanged with the host: pick compares it byte for byte with the host's answer, so
  // changing its spelling or case makes a value the host already holds count as unknown.
  const char *value;
  // Only for display, indexed by table column (0 English, 1 Brazilian Portuguese, 2 Turkish). It
  // may be reworded freely, since no setting is ever read from it.
  const char *label[OPTION_LANGUAGES];
};

// When an option is offered: always, or only where it does something.
enum { SHOWN_ALWAYS, SHOWN_GAME_GEAR, SHOWN_MEGA_CD, SHOWN_LIGHT_GUN };

// One option as the host sees it. What its values do is not stored here: check_variables repeats
// the key as a literal and holds the map from value position to setting, so a new row has no
// effect until it is read there.
struct option_row {
  // Must be unique and spelled as in check_variables. pick stops at the first row with the key,
  // and a key it cannot find gives the caller's fallback for unknown values.
  const char *key;
  // Must equal the key of a row in option_categories. Only the version 2 declaration passes it on;
  // the older two forms show a flat list.
  const char *category;
  // One of the SHOWN_ values. Rows with SHOWN_ALWAYS are skipped by options_update_display, so the
  // host is never sent a visibility message for them.
  u8 shown;
  // The English column must be filled: it is the fallback for the other languages, and
  // declare_plain_variables builds a std::string from it, which must not be given a null pointer.
  const char *desc[OPTION_LANGUAGES];
  const char *info[OPTION_LANGUAGES];
  // The order is part of the contract: pick turns the position of a value into a setting, so
  // inserting or swapping entries means changing the matching map in check_variables too. The null
  // entry at the end stops the loops, which carry no length.
  const option_choice *choices; // ended by a null value
  // Must be one of the values in choices. The `none` argument in check_variables should name the
  // same setting, because it is what applies when the host gives no value: "150" here goes with
  // the 150 passed for vantrel_psg_preamp.
  const char *default_value;
};

// A heading that groups options in hosts with version 2 options. Its key is matched by text with
// option_row::category, and its texts follow the same English fallback as the options.
struct option_category_row {
  const char *key;
  const char *desc[OPTION_LANGUAGES];
  const char *info[OPTION_LANGUAGES];
};

// Host language ids of the table's languages, in column order.
static const unsigned option_language_ids[OPTION_LANGUAGES] = {RETRO_LANGUAGE_ENGLISH, RETRO_LANGUAGE_PORTUGUESE_BRAZIL,
                                                               RETRO_LANGUAGE_TURKISH};

// clang-format off
#define NUMBER(n) {#n, {NULL, NULL, NULL}}
// Nineteen entries shared by the two number lists below. NUMBER(50) becomes {"50", {NULL, NULL,
// NULL}}, so the digits serve as both value and label in each language. The macros are dropped
// after the lists because their names are so general.
#define NUMBERS_5_TO_95 \
  NUMBER(5), NUMBER(10), NUMBER(15), NUMBER(20), NUMBER(25), NUMBER(30), NUMBER(35), NUMBER(40), NUMBER(45), \
  NUMBER(50), NUMBER(55), NUMBER(60), NUMBER(65), NUMBER(70), NUMBER(75), NUMBER(80), NUMBER(85), NUMBER(90), \
  NUMBER(95)
// Forty-one values for the two preamp levels. They are read by option_number rather than by
// position, so this list may change its step without touching a map, but its ends must agree with
// the 0 and 200 passed there.
static const option_choice choices_0_to_200_by_5[] = {
  NUMBER(0), NUMBERS_5_TO_95, NUMBER(100), NUMBER(105), NUMBER(110), NUMBER(115), NUMBER(120), NUMBER(125),
  NUMBER(130), NUMBER(135), NUMBER(140), NUMBER(145), NUMBER(150), NUMBER(155), NUMBER(160), NUMBER(165),
  NUMBER(170), NUMBER(175), NUMBER(180), NUMBER(185), NUMBER(190), NUMBER(195), NUMBER(200),
  {NULL, {NULL, NULL, NULL}},
};
// Starts at 5 and stops at 95, the same limits check_variables passes for vantrel_lowpass_range; 0
// and 100 would be refused there.
static const option_choice choices_5_to_95_by_5[] = {NUMBERS_5_TO_95, {NULL, {NULL, NULL, NULL}}};
#undef NUMBERS_5_TO_95
#undef NUMBER

// The order here is the order in the declaration. Adding a heading needs no other change, as
// CATEGORY_COUNT and the arrays sized from it follow this table.
static const option_category_row option_categories[] = {
  {"system", {"System", "Sistema", "Sistem"},
   {"Configure base hardware selection, region, boot ROM and lock-on cartridge.",
    "Configura a seleção do hardware base, a região, a ROM de inicialização e o cartucho lock-on.",
    "Temel donanım seçimini, bölgeyi, önyükleme ROM'unu ve lock-on kartuşunu yapılandırın."}},
  {"mega_cd", {"Mega CD", NULL, NULL},
   {"Configure the Mega CD's backup RAM files.",
    "Configura os arquivos de RAM de backup do Mega CD.",
    "Mega CD'nin yedek RAM dosyalarını yapılandırın."}},
  {"video", {"Video", "Vídeo", "Video"},
   {"Configure video filters, borders, aspect ratio and interlaced output.",
    "Configura os filtros de vídeo, as bordas, a proporção de tela e a saída entrelaçada.",
    "Video filtrelerini, kenarlıkları, en boy oranını ve geçmeli çıkışı yapılandırın."}},
  {"audio", {"Audio", "Áudio", "Ses"},
   {"Configure the FM sound units, the mixing levels and the audio filter.",
    "Configura as unidades de som FM, os níveis de mixagem e o filtro de áudio.",
    "FM ses birimlerini, karışım seviyelerini ve ses filtresini yapılandırın."}},
  {"input", {"Input", "Entrada", "Giriş"},
   {"Configure light gun and mouse input.",
    "Configura a entrada da pistola de luz e do mouse.",
    "Işık tabancası ve fare girişini yapılandırın."}},
  {"hacks", {"Emulation Hacks", "Hacks de Emulação", "Öykünme Hileleri"},
   {"Configure processor overclocking and emulation accuracy settings that affect low-level performance and compatibility.",
    "Configura o overclock do processador e as opções de precisão da emulação que afetam o desempenho e a compatibilidade em baixo nível.",
    "Düşük seviyeli performansı ve uyumluluğu etkileyen işlemci hız aşırtmasını ve öykünme doğruluğu ayarlarını yapılandırın."}},
};

// Eight values that line up with the eight entries of consoles[] in check_variables: "game gear"
// is at position 6 and so picks HW_GAME_GEAR.
static const option_choice choices_system_hw[] = {
  {"auto", {"Auto", "Automático", "Otomatik"}},
  {"sg-1000", {"SG-1000", NULL, NULL}},
  {"sg-1000 II", {"SG-1000 II", NULL, NULL}},
  {"mark-III", {"Mark III", NULL, NULL}},
  {"master system", {"Master System", NULL, NULL}},
  {"master system II", {"Master System II", NULL, NULL}},
  {"game gear", {"Game Gear", NULL, NULL}},
  {"mega drive / genesis", {"Mega Drive/Genesis", NULL, NULL}},
  {NULL, {NULL, NULL, NULL}},
};
// Positions 0 to 3 are stored directly as config.forced_region, so the order auto, NTSC-U, PAL,
// NTSC-J is also the numbering of that setting.
static const option_choice choices_region_detect[] = {
  {"auto", {"Auto", "Automático", "Otomatik"}},
  {"ntsc-u", {"NTSC-U", NULL, NULL}},
  {"pal", {"PAL", NULL, NULL}},
  {"ntsc-j", {"NTSC-J", NULL, NULL}},
  {NULL, {NULL, NULL, NULL}},
};
// Holds the same two values as choices_off_on in the opposite order. Since pick works by position,
// a row using this list needs a map such as enabled_first {1, 0}; with off_on {0, 1} the setting
// would come out inverted.
static const option_choice choices_on_off[] = {
  {"enabled", {NULL, "Ativado", "Etkin"}},
  {"disabled", {NULL, "Desativado", "Devre Dışı"}},
  {NULL, {NULL, NULL, NULL}},
};
// Goes with maps whose first entry is the off setting, such as off_on {0, 1} or bios_flags {0, 3}.
static const option_choice choices_off_on[] = {
  {"disabled", {NULL, "Desativado", "Devre Dışı"}},
  {"enabled", {NULL, "Ativado", "Etkin"}},
  {NULL, {NULL, NULL, NULL}},
};
static const option_choice choices_bram[] = {
  {"per bios", {"Per-BIOS", "Por BIOS", "BIOS Başına"}},
  {"per game", {"Per-Game", "Por Jogo", "Oyun Başına"}},
  {NULL, {NULL, NULL, NULL}},
};
static const option_choice choices_lock_on[] = {
  {"disabled", {NULL, "Desativado", "Devre Dışı"}},
  {"game genie", {"Game Genie", NULL, NULL}},
  {"action replay (pro)", {"Action Replay (Pro)", NULL, NULL}},
  {"sonic & knuckles", {"Sonic & Knuckles", NULL, NULL}},
  {NULL, {NULL, NULL, NULL}},
};
// "auto" comes first for the user but is stored as 2: the map is {2, 0, 1}, so "disabled" gives 0,
// "enabled" 1, and bit 1 of the setting alone tells that the choice is automatic.
static const option_choice choices_ym2413[] = {
  {"auto", {"Auto", "Automático", "Otomatik"}},
  {"disabled", {NULL, "Desativado", "Devre Dışı"}},
  {"enabled", {NULL, "Ativado", "Etkin"}},
  {NULL, {NULL, NULL, NULL}},
};
// This list is read twice with two maps of five entries, one choosing the engine and one the
// variant, so a change here has to be made in both clocked[] and variants[].
static const option_choice choices_ym2612[] = {
  {"ostrel (ym2612)", {"Ostrel (YM2612)", NULL, NULL}},
  {"ostrel (asic ym3438)", {"Ostrel (ASIC YM3438)", NULL, NULL}},
  {"ostrel (enhanced ym3438)", {"Ostrel (Enhanced YM3438)", "Ostrel (YM3438 Aprimorado)", "Ostrel (Geliştirilmiş YM3438)"}},
  {"nuked (ym2612)", {"Nuked (YM2612)", NULL, NULL}},
  {"nuked (ym3438)", {"Nuked (YM3438)", NULL, NULL}},
  {NULL, {NULL, NULL, NULL}},
};
static const option_choice choices_sound_output[] = {
  {"stereo", {"Stereo", "Estéreo", NULL}},
  {"mono", {"Mono", NULL, NULL}},
  {NULL, {NULL, NULL, NULL}},
};
static const option_choice choices_audio_filter[] = {
  {"disabled", {NULL, "Desativado", "Devre Dışı"}},
  {"low-pass", {"Low-Pass", "Passa-Baixa", "Alçak Geçiren"}},
  {NULL, {NULL, NULL, NULL}},
};
// After "disabled", the order must be that of sms_ntsc_presets and md_ntsc_presets: "svideo" is at
// position 3 here, maps to preset 2 and so to the third entry of those lists.
static const option_choice choices_drelvin_ntsc_filter[] = {
  {"disabled", {NULL, "Desativado", "Devre Dışı"}},
  {"monochrome", {"Monochrome", "Monocromático", "Tek Renkli"}},
  {"composite", {"Composite", "Composto", "Kompozit"}},
  {"svideo", {"S-Video", NULL, NULL}},
  {"rgb", {"RGB", NULL, NULL}},
  {NULL, {NULL, NULL, NULL}},
};
// Maps to a set of bits: position 3, "full", is the top/bottom bit and the left/right bit
// together, which is why later code can test one side with a mask.
static const option_choice choices_overscan[] = {
  {"disabled", {NULL, "Desativado", "Devre Dışı"}},
  {"top/bottom", {"Top/Bottom", "Superior/Inferior", "Üst/Alt"}},
  {"left/right", {"Left/Right", "Esquerda/Direita", "Sol/Sağ"}},
  {"full", {"Full", "Completo", "Tam"}},
  {NULL, {NULL, NULL, NULL}},
};
static const option_choice choices_aspect_ratio[] = {
  {"auto", {"Auto", "Automático", "Otomatik"}},
  {"NTSC PAR", {NULL, "PAR NTSC", "NTSC PAR"}},
  {"PAL PAR", {NULL, "PAR PAL", "PAL PAR"}},
  {NULL, {NULL, NULL, NULL}},
};
// Read with off_on, so "single field" stores 0 and "double field" 1 in config.interlace_double.
static const option_choice choices_render[] = {
  {"single field", {"Single Field", "Campo Único", "Tek Alan"}},
  {"double field", {"Double Field", "Campo Duplo", "Çift Alan"}},
  {NULL, {NULL, NULL, NULL}},
};
static const option_choice choices_gun_input[] = {
  {"lightgun", {"Light Gun", "Pistola de Luz", "Işık Tabancası"}},
  {"touchscreen", {"Touchscreen", "Tela Sensível ao Toque", "Dokunmatik Ekran"}},
  {NULL, {NULL, NULL, NULL}},
};
static const option_choice choices_overclock[] = {
  {"100%", {NULL, NULL, NULL}},
  {"125%", {NULL, NULL, NULL}},
  {"150%", {NULL, NULL, NULL}},
  {"175%", {NULL, NULL, NULL}},
  {"200%", {NULL, NULL, NULL}},
  {NULL, {NULL, NULL, NULL}},
};

// The row order is the order in which options are declared. The position of a row also indexes
// option_shown, but that array is refilled at each declaration, so rows can be moved freely as
// long as their keys stay the same.
static const option_row option_rows[] = {
  {
    "vantrel_system_hw", "system", SHOWN_ALWAYS,
    {"System Hardware",
     "Hardware do Sistema",
     "Sistem Donanımı"},
    {"Runs loaded content with a specific emulated console. 'Auto' will select the most appropriate system for the current game.",
     "Executa o conteúdo carregado com um console emulado específico. 'Automático' selecionará o sistema mais apropriado para o jogo atual.",
     "Yüklenen içeriği belirli bir öykünmüş konsolla çalıştırır. 'Otomatik', mevcut oyun için en uygun sistemi seçer."},
    choices_system_hw, "auto"
  },
  {
    "vantrel_region_detect", "system", SHOWN_ALWAYS,
    {"System Region",
     "Região do Sistema",
     "Sistem Bölgesi"},
    {"Specify which region the system is from. For consoles other than the Game Gear, 'PAL' is 50hz while 'NTSC' is 60hz. Games may run faster or slower than normal if the incorrect region is selected.",
     "Especifica de qual região o sistema é. Para consoles diferentes do Game Gear, 'PAL' é 50hz enquanto 'NTSC' é 60hz. Os jogos podem rodar mais rápido ou mais devagar que o normal se a região incorreta for selecionada.",
     "Sistemin hangi bölgeye ait olduğunu belirtin. Game Gear dışındaki konsollarda 'PAL' 50hz, 'NTSC' ise 60hz'dir. Yanlış bölge seçilirse oyunlar normalden daha hızlı veya daha yavaş çalışabilir."},
    choices_region_detect, "auto"
  },
  {
    "vantrel_force_dtack", "hacks", SHOWN_ALWAYS,
    {"System Lock-Ups",
     "Travamentos do Sistema",
     "Sistem Kilitlenmeleri"},
    {"Emulate system lock-ups that occur on real hardware when performing illegal address access. This should only be disabled when playing certain demos and homebrew that rely on illegal behaviour for correct operation.",
     "Emula os travamentos do sistema que ocorrem no hardware real ao realizar acessos ilegais a endereços. Isto só deve ser desativado ao jogar certas demos e homebrews que dependem de comportamento ilegal para funcionar corretamente.",
     "Geçersiz adres erişimi yapıldığında gerçek donanımda oluşan sistem kilitlenmelerini taklit eder. Bu seçenek yalnızca doğru çalışmak için geçersiz davranışa dayanan bazı demolar ve homebrew yazılımlar oynanırken devre dışı bırakılmalıdır."},
    choices_on_off, "enabled"
  },
  {
    "vantrel_bios", "system", SHOWN_ALWAYS,
    {"System Boot ROM",
     "ROM de Inicialização do Sistema",
     "Sistem Önyükleme ROM'u"},
    {"Use official BIOS/bootloader for emulated hardware, if present in RetroArch's system directory. Displays console-specific start-up sequence/animation, then runs loaded content.",
     "Usa a BIOS/bootloader oficial do hardware emulado, se presente no diretório de sistema do RetroArch. Exibe a sequência/animação de inicialização específica do console e, em seguida, executa o conteúdo carregado.",
     "RetroArch'ın sistem dizininde mevcutsa, öykünülen donanım için resmi BIOS/önyükleyiciyi kullanır. Konsola özgü açılış sekansını/animasyonunu gösterir, ardından yüklenen içeriği çalıştırır."},
    choices_off_on, "disabled"
  },
  {
    "vantrel_bram", "mega_cd", SHOWN_MEGA_CD,
    {"CD System BRAM",
     "BRAM do Sistema CD",
     "CD Sistemi BRAM"},
    {"When running Sega CD content, specifies whether to share a single save file between all games from a specific region (Per-BIOS) or to create a separate save file for each game (Per-Game). Note that the Sega CD has limited internal storage, sufficient only for a handful of titles. To avoid running out of space, the 'Per-Game' setting is recommended.",
     "Ao executar conteúdo de Sega CD, especifica se um único arquivo de salvamento será compartilhado entre todos os jogos de uma região específica (Por BIOS) ou se será criado um arquivo de salvamento separado para cada jogo (Por Jogo). Observe que o Sega CD tem armazenamento interno limitado, suficiente apenas para alguns títulos. Para evitar a falta de espaço, a configuração 'Por Jogo' é recomendada.",
     "Sega CD içeriği çalıştırılırken, belirli bir bölgedeki tüm oyunlar için tek bir kayıt dosyasının paylaşılacağını (BIOS Başına) ya da her oyun için ayrı bir kayıt dosyası oluşturulacağını (Oyun Başına) belirtir. Sega CD'nin dahili depolama alanının sınırlı olduğunu ve yalnızca birkaç oyuna yettiğini unutmayın. Yerin tükenmemesi için 'Oyun Başına' ayarı önerilir."},
    choices_bram, "per bios"
  },
  {
    "vantrel_addr_error", "hacks", SHOWN_ALWAYS,
    {"68K Address Error",
     "Erro de Endereço do 68K",
     "68K Adres Hatası"},
    {"The Genesis CPU (Motorola 68000) produces an Address Error (crash) when attempting to perform unaligned memory access. Enabling '68K Address Error' simulates this behaviour. It should only be disabled when playing ROM hacks, since these are typically developed using less accurate emulators and may rely on invalid RAM access for correct operation.",
     "A CPU do Genesis (Motorola 68000) produz um Erro de Endereço (travamento) ao tentar realizar um acesso desalinhado à memória. Ativar 'Erro de Endereço do 68K' simula este comportamento. Só deve ser desativado ao jogar ROM hacks, pois estes normalmente são desenvolvidos com emuladores menos precisos e podem depender de acessos inválidos à RAM para funcionar corretamente.",
     "Genesis CPU'su (Motorola 68000), hizalanmamış bellek erişimi yapmaya çalıştığında bir Adres Hatası (çökme) üretir. '68K Adres Hatası'nı etkinleştirmek bu davranışı taklit eder. Yalnızca ROM hack'leri oynanırken devre dışı bırakılmalıdır, çünkü bunlar genellikle daha az isabetli öykünücülerle geliştirilir ve doğru çalışmak için geçersiz RAM erişimine dayanabilir."},
    choices_on_off, "enabled"
  },
  {
    "vantrel_lock_on", "system", SHOWN_ALWAYS,
    {"Cartridge Lock-On",
     "Cartucho Lock-On",
     "Kartuş Lock-On"},
    {"Lock-On Technology is a Genesis feature that allowed an older game to connect to the pass-through port of a special cartridge for extended or altered gameplay. This option specifies which type of special 'lock-on' cartridge to emulate. A corresponding bios file must be present in RetroArch's system directory.",
     "A Tecnologia Lock-On é um recurso do Genesis que permitia a um jogo mais antigo se conectar à porta de passagem de um cartucho especial para uma jogabilidade estendida ou alterada. Esta opção especifica qual tipo de cartucho 'lock-on' especial será emulado. Um arquivo de bios correspondente deve estar presente no diretório de sistema do RetroArch.",
     "Lock-On Teknolojisi, eski bir oyunun genişletilmiş veya değiştirilmiş bir oynanış için özel bir kartuşun geçiş yuvasına bağlanmasını sağlayan bir Genesis özelliğidir. Bu seçenek, hangi tür özel 'lock-on' kartuşunun öykünüleceğini belirtir. RetroArch'ın sistem dizininde ilgili bios dosyası bulunmalıdır."},
    choices_lock_on, "disabled"
  },
  {
    "vantrel_ym2413", "audio", SHOWN_ALWAYS,
    {"Master System FM (YM2413)",
     "FM do Master System (YM2413)",
     "Master System FM (YM2413)"},
    {"Enable emulation of the FM Sound Unit used by certain Sega Mark III/Master System games for enhanced audio output.",
     "Ativa a emulação da Unidade de Som FM usada por certos jogos de Sega Mark III/Master System para uma saída de áudio aprimorada.",
     "Bazı Sega Mark III/Master System oyunlarının gelişmiş ses çıkışı için kullandığı FM Ses Biriminin öykünmesini etkinleştirir."},
    choices_ym2413, "auto"
  },
  {
    "vantrel_ym2612", "audio", SHOWN_ALWAYS,
    {"Mega Drive / Genesis FM",
     "FM do Mega Drive / Genesis",
     "Mega Drive / Genesis FM"},
    {"Select method used to emulate the FM synthesizer (main sound generator) of the Mega Drive/Genesis. 'Ostrel' options are fast, and run full speed on most systems. 'Nuked' options are cycle accurate, very high quality, and have substantial CPU requirements. The 'YM2612' chip is used by the original Model 1 Genesis. The 'YM3438' is used in later Genesis revisions.",
     "Seleciona o método usado para emular o sintetizador FM (gerador de som principal) do Mega Drive/Genesis. As opções 'Ostrel' são rápidas e rodam em velocidade total na maioria dos sistemas. As opções 'Nuked' têm precisão de ciclo, qualidade muito alta e requisitos de CPU consideráveis. O chip 'YM2612' é usado pelo Genesis Modelo 1 original. O 'YM3438' é usado nas revisões posteriores do Genesis.",
     "Mega Drive/Genesis'in FM sentezleyicisini (ana ses üreteci) öykünmek için kullanılacak yöntemi seçin. 'Ostrel' seçenekleri hızlıdır ve çoğu sistemde tam hızda çalışır. 'Nuked' seçenekleri döngü isabetlidir, çok yüksek kalitelidir ve ciddi CPU gereksinimleri vardır. 'YM2612' yongası orijinal Model 1 Genesis'te kullanılır. 'YM3438' ise sonraki Genesis revizyonlarında kullanılır."},
    choices_ym2612, "ostrel (ym2612)"
  },
  {
    "vantrel_sound_output", "audio", SHOWN_ALWAYS,
    {"Sound Output",
     "Saída de Som",
     "Ses Çıkışı"},
    {"Select stereo or mono sound reproduction.",
     "Seleciona a reprodução de som em estéreo ou mono.",
     "Stereo veya mono ses üretimini seçin."},
    choices_sound_output, "stereo"
  },
  {
    "vantrel_psg_preamp", "audio", SHOWN_ALWAYS,
    {"PSG Preamp Level",
     "Nível de Pré-Amplificação do PSG",
     "PSG Ön Yükseltici Seviyesi"},
    {"Set the audio preamplifier level of the emulated SN76496 4-channel Programmable Sound Generator found in the Master System, Game Gear and Genesis.",
     "Define o nível do pré-amplificador de áudio do Gerador de Som Programável SN76496 de 4 canais emulado, presente no Master System, Game Gear e Genesis.",
     "Master System, Game Gear ve Genesis'te bulunan öykünülmüş SN76496 4 kanallı Programlanabilir Ses Üretecinin ses ön yükseltici seviyesini ayarlayın."},
    choices_0_to_200_by_5, "150"
  },
  {
    "vantrel_fm_preamp", "audio", SHOWN_ALWAYS,
    {"FM Preamp Level",
     "Nível de Pré-Amplificação do FM",
     "FM Ön Yükseltici Seviyesi"},
    {"Set the audio preamplifier level of the emulated Sega Mark III/Master System FM Sound Unit.",
     "Define o nível do pré-amplificador de áudio da Unidade de Som FM emulada do Sega Mark III/Master System.",
     "Öykünülmüş Sega Mark III/Master System FM Ses Biriminin ses ön yükseltici seviyesini ayarlayın."},
    choices_0_to_200_by_5, "100"
  },
  {
    "vantrel_audio_filter", "audio", SHOWN_ALWAYS,
    {"Audio Filter",
     "Filtro de Áudio",
     "Ses Filtresi"},
    {"Enable a low pass audio filter to better simulate the characteristic sound of a Model 1 Genesis.",
     "Ativa um filtro de áudio passa-baixa para simular melhor o som característico de um Genesis Modelo 1.",
     "Model 1 Genesis'in karakteristik sesini daha iyi taklit etmek için alçak geçiren bir ses filtresini etkinleştirin."},
    choices_audio_filter, "disabled"
  },
  {
    "vantrel_lowpass_range", "audio", SHOWN_ALWAYS,
    {"Low-Pass Filter %",
     "Filtro Passa-Baixa %",
     "Alçak Geçiren Filtre %"},
    {"Specify the cut-off frequency of the audio low pass filter. A higher value increases the perceived 'strength' of the filter, since a wider range of the high frequency spectrum is attenuated.",
     "Especifica a frequência de corte do filtro de áudio passa-baixa. Um valor mais alto aumenta a 'força' percebida do filtro, já que uma faixa maior do espectro de altas frequências é atenuada.",
     "Alçak geçiren ses filtresinin kesim frekansını belirtin. Daha yüksek bir değer, yüksek frekans spektrumunun daha geniş bir aralığı zayıflatıldığı için filtrenin algılanan 'gücünü' artırır."},
    choices_5_to_95_by_5, "60"
  },
  {
    "vantrel_drelvin_ntsc_filter", "video", SHOWN_ALWAYS,
    {"Drelvin NTSC Filter",
     "Filtro NTSC Drelvin",
     "Drelvin NTSC Filtresi"},
    {"Apply a video filter to mimic various NTSC TV signals.",
     "Aplica um filtro de vídeo para imitar vários sinais de TV NTSC.",
     "Çeşitli NTSC TV sinyallerini taklit etmek için bir video filtresi uygulayın."},
    choices_drelvin_ntsc_filter, "disabled"
  },
  {
    "vantrel_lcd_filter", "video", SHOWN_ALWAYS,
    {"LCD Ghosting Filter",
     "Filtro de Efeito Fantasma do LCD",
     "LCD Gölgelenme Filtresi"},
    {"Apply an image 'ghosting' filter to mimic the display characteristics of the Game Gear and 'Genesis Nomad' LCD panels.",
     "Aplica um filtro de imagem de 'efeito fantasma' para imitar as características de exibição das telas LCD do Game Gear e do 'Genesis Nomad'.",
     "Game Gear ve 'Genesis Nomad' LCD panellerinin görüntü özelliklerini taklit etmek için bir görüntü 'gölgelenme' filtresi uygulayın."},
    choices_off_on, "disabled"
  },
  {
    "vantrel_overscan", "video", SHOWN_ALWAYS,
    {"Borders",
     "Bordas",
     "Kenarlıklar"},
    {"Enable this to display the overscan regions at the top/bottom and/or left/right of the screen. These would normally be hidden by the bezel around the edge of a standard-definition television.",
     "Ative isto para exibir as regiões de overscan na parte superior/inferior e/ou esquerda/direita da tela. Normalmente elas ficariam ocultas pela moldura ao redor de uma televisão de definição padrão.",
     "Ekranın üst/alt ve/veya sol/sağ kenarlarındaki taşma (overscan) bölgelerini göstermek için bunu etkinleştirin. Bu bölgeler normalde standart çözünürlüklü bir televizyonun kenarını çevreleyen çerçeve tarafından gizlenir."},
    choices_overscan, "disabled"
  },
  {
    "vantrel_gg_extra", "video", SHOWN_GAME_GEAR,
    {"Game Gear Extended Screen",
     "Tela Estendida do Game Gear",
     "Game Gear Genişletilmiş Ekran"},
    {"Forces Game Gear titles to run in 'SMS' mode, with an increased resolution of 256x192. May show additional content, but typically displays a border of corrupt/unwanted image data.",
     "Força os títulos de Game Gear a rodarem no modo 'SMS', com uma resolução aumentada de 256x192. Pode mostrar conteúdo adicional, mas normalmente exibe uma borda de dados de imagem corrompidos/indesejados.",
     "Game Gear oyunlarını 256x192'lik artırılmış çözünürlükle 'SMS' modunda çalışmaya zorlar. Ek içerik gösterebilir, ancak genellikle bozuk/istenmeyen görüntü verilerinden oluşan bir kenarlık görüntüler."},
    choices_off_on, "disabled"
  },
  {
    "vantrel_aspect_ratio", "video", SHOWN_ALWAYS,
    {"Core-Provided Aspect Ratio",
     "Proporção de Tela Fornecida pelo Núcleo",
     "Çekirdek Tarafından Sağlanan En Boy Oranı"},
    {"Choose the preferred content aspect ratio. This will only apply when RetroArch's aspect ratio is set to 'Core provided' in the Video settings.",
     "Escolhe a proporção de tela preferida para o conteúdo. Isto só se aplica quando a proporção de tela do RetroArch estiver definida como 'Fornecida pelo núcleo' nas configurações de Vídeo.",
     "Tercih edilen içerik en boy oranını seçin. Bu yalnızca RetroArch'ın en boy oranı Video ayarlarında 'Çekirdek tarafından sağlanan' olarak ayarlandığında uygulanır."},
    choices_aspect_ratio, "auto"
  },
  {
    "vantrel_render", "video", SHOWN_ALWAYS,
    {"Interlaced Mode 2 Output",
     "Saída do Modo Entrelaçado 2",
     "Geçmeli Mod 2 Çıkışı"},
    {"Interlaced Mode 2 allows the Genesis to output a double height (high resolution) 320x448 image by drawing alternate scanlines each frame (this is used by 'Sonic the Hedgehog 2' and 'Combat Cars' multiplayer modes). 'Double Field' mimics original hardware, producing a sharp image with flickering/interlacing artefacts. 'Single Field' apples a de-interlacing filter, which stabilises the image but causes mild blurring.",
     "O Modo Entrelaçado 2 permite ao Genesis gerar uma imagem de altura dupla (alta resolução) de 320x448 desenhando linhas de varredura alternadas a cada quadro (isto é usado pelos modos multijogador de 'Sonic the Hedgehog 2' e 'Combat Cars'). 'Campo Duplo' imita o hardware original, produzindo uma imagem nítida com artefatos de cintilação/entrelaçamento. 'Campo Único' aplica um filtro de desentrelaçamento, que estabiliza a imagem mas causa um leve desfoque.",
     "Geçmeli Mod 2, Genesis'in her karede dönüşümlü tarama çizgileri çizerek çift yükseklikte (yüksek çözünürlüklü) 320x448 bir görüntü vermesini sağlar (bu, 'Sonic the Hedgehog 2' ve 'Combat Cars' çok oyunculu modlarında kullanılır). 'Çift Alan' orijinal donanımı taklit ederek titreme/geçmeli tarama bozulmaları olan keskin bir görüntü üretir. 'Tek Alan' bir geçmeli tarama giderme filtresi uygular; bu, görüntüyü sabitler ancak hafif bir bulanıklığa neden olur."},
    choices_render, "single field"
  },
  {
    "vantrel_gun_cursor", "input", SHOWN_LIGHT_GUN,
    {"Show Light Gun Crosshair",
     "Mostrar Mira da Pistola de Luz",
     "Işık Tabancası Nişangahını Göster"},
    {"Display light gun crosshairs when using the 'MD Menacer', 'MD Justifiers' and 'MS Light Phaser' input device types.",
     "Exibe a mira da pistola de luz ao usar os tipos de dispositivo de entrada 'MD Menacer', 'MD Justifiers' e 'MS Light Phaser'.",
     "'MD Menacer', 'MD Justifiers' ve 'MS Light Phaser' giriş aygıtı türleri kullanılırken ışık tabancası nişangahlarını görüntüler."},
    choices_off_on, "disabled"
  },
  {
    "vantrel_gun_input", "input", SHOWN_LIGHT_GUN,
    {"Light Gun Input",
     "Entrada da Pistola de Luz",
     "Işık Tabancası Girişi"},
    {"Use a mouse-controlled 'Light Gun' or 'Touchscreen' input.",
     "Usa uma entrada de 'Pistola de Luz' controlada pelo mouse ou de 'Tela Sensível ao Toque'.",
     "Fare ile kontrol edilen bir 'Işık Tabancası' ya da 'Dokunmatik Ekran' girişi kullanın."},
    choices_gun_input, "lightgun"
  },
  {
    "vantrel_invert_mouse", "input", SHOWN_ALWAYS,
    {"Invert Mouse Y-Axis",
     "Inverter o Eixo Y do Mouse",
     "Fare Y Eksenini Ters Çevir"},
    {"Inverts the Y-axis of the 'MD Mouse' input device type.",
     "Inverte o eixo Y do tipo de dispositivo de entrada 'MD Mouse'.",
     "'MD Mouse' giriş aygıtı türünün Y eksenini ters çevirir."},
    choices_off_on, "disabled"
  },
  {
    "vantrel_overclock", "hacks", SHOWN_ALWAYS,
    {"CPU Speed",
     "Velocidade da CPU",
     "İşlemci Hızı"},
    {"Overclock the emulated CPU. Can reduce slowdown, but may cause glitches.",
     "Faz overclock da CPU emulada. Pode reduzir a lentidão, mas pode causar falhas.",
     "Öykünülen işlemciye hız aşırtma uygular. Yavaşlamayı azaltabilir, ancak hatalara neden olabilir."},
    choices_overclock, "100%"
  },
  {
    "vantrel_no_sprite_limit", "hacks", SHOWN_ALWAYS,
    {"Remove Per-Line Sprite Limit",
     "Remover o Limite de Sprites por Linha",
     "Satır Başına Sprite Sınırını Kaldır"},
    {"Removes the 8 (Master System) or 20 (Genesis) sprite-per-scanline hardware limit. This reduces flickering but can cause visual glitches, as some games exploit the hardware limit to generate special effects.",
     "Remove o limite de hardware de 8 (Master System) ou 20 (Genesis) sprites por linha de varredura. Isto reduz a cintilação, mas pode causar falhas visuais, já que alguns jogos exploram o limite de hardware para gerar efeitos especiais.",
     "Tarama çizgisi başına 8 (Master System) veya 20 (Genesis) sprite donanım sınırını kaldırır. Bu, titremeyi azaltır ancak bazı oyunlar özel efektler oluşturmak için donanım sınırından yararlandığından görsel hatalara neden olabilir."},
    choices_off_on, "disabled"
  },
};
// clang-format on

enum {
  // Counted from the table at compile time, so the static declaration arrays and option_shown grow
  // with it. The loops that fill those arrays run to the same counts, leaving one zeroed entry
  // past the end as the terminator.
  OPTION_COUNT = sizeof(option_rows) / sizeof(option_rows[0]),
  CATEGORY_COUNT = sizeof(option_categories) / sizeof(option_categories[0])
};

// lang must be 0 to OPTION_LANGUAGES - 1. The result can still be null when the English text is
// null too: for "disabled" in English it returns null, and the host then shows the value itself.
static const char *in_language(const char *const text[OPTION_LANGUAGES], int lang) {
  return text[lang] ? text[lang] : text[0];
}

// Copies a choice list into the fixed array inside a declaration. The strings are not copied, only
// pointed to, which works because the table's literals last as long as the library is loaded.
static void fill_values(retro_core_option_value *out, const option_choice *c, int lang) {
  int n = 0;
  // Stops one short of the array size so that the null entry below always has a place, even if a
  // list grew past the limit; values beyond it would be left out of the declaration.
  for (; c[n].value && n < RETRO_NUM_CORE_OPTION_VALUES_MAX - 1; n++)
    out[n] = retro_core_option_value{c[n].value, in_language(c[n].label, lang)};
  // Ends the list for the host. It is written explicitly so the function does not depend on the
  // caller having zeroed the array.
  out[n] = retro_core_option_value{NULL, NULL};
}

// The declarations built from the table, English and the host's language;
// the last one declared stays in place while the library is loaded.
static union {
  // Versions 1 and 2 share this memory because one declaration uses one of them. The first index
  // is a slot, not a language column: slot 0 holds English, slot 1 the host's language when it has
  // a column other than English.
  struct {
    retro_core_option_v2_category categories[2][CATEGORY_COUNT + 1];
    retro_core_option_v2_definition definitions[2][OPTION_COUNT + 1];
    retro_core_options_v2 options[2];
  } v2;
  // The same two slots for version 1. Building this form overwrites whatever a version 2
  // declaration left here, so the two must never be in use at once.
  retro_core_option_definition v1[2][OPTION_COUNT + 1];
} built;

// Fills the version 1 form, which has no categories. t must have room for OPTION_COUNT + 1
// entries.
static void build_v1(retro_core_option_definition *t, int lang) {
  // The size is worked out from the count because t is a pointer here and sizeof(t) would give
  // only the pointer's size. The extra entry stays zero, and its null key ends the list.
  memset(t, 0, sizeof(*t) * (OPTION_COUNT + 1));
  for (int i = 0; i < OPTION_COUNT; i++) {
    const option_row &r = option_rows[i];
    t[i].key = r.key;
    t[i].desc = in_language(r.desc, lang);
    t[i].info = in_language(r.info, lang);
    fill_values(t[i].values, r.choices, lang);
    t[i].default_value = r.default_value;
  }
}

// Fills one slot of the version 2 form and returns a pointer into the static union, so the caller
// owns nothing and the result is valid until the slot is built again. The two slots do not
// overlap, which lets options_declare hold both results together.
static retro_core_options_v2 *build_v2(int slot, int lang) {
  retro_core_option_v2_category *c = built.v2.categories[slot];
  retro_core_option_v2_definition *t = built.v2.definitions[slot];
  // Here sizeof sees the whole array of the slot, including the entry after the last row, so both
  // lists end in a null key. Zeroing also leaves the separate in-category texts null, and the host
  // then uses desc and info for them.
  memset(c, 0, sizeof(built.v2.categories[slot]));
  memset(t, 0, sizeof(built.v2.definitions[slot]));
  for (int i = 0; i < CATEGORY_COUNT; i++) {
    c[i].key = option_categories[i].key;
    c[i].desc = in_language(option_categories[i].desc, lang);
    c[i].info = in_language(option_categories[i].info, lang);
  }
  for (int i = 0; i < OPTION_COUNT; i++) {
    const option_row &r = option_rows[i];
    t[i].key = r.key;
    t[i].desc = in_language(r.desc, lang);
    t[i].info = in_language(r.info, lang);
    t[i].category_key = r.category;
    fill_values(t[i].values, r.choices, lang);
    t[i].default_value = r.default_value;
  }
  // Ties the two lists together by address. They must stay in static memory: a local array would
  // be gone by the time options_declare passes the result to the host.
  built.v2.options[slot] = retro_core_options_v2{c, t};
  return &built.v2.options[slot];
}

// Older hosts: one plain variable per option, "Description; default|other|...".
static void declare_plain_variables(retro_environment_t cb) {
  std::vector<std::string> texts;
  for (const option_row &r : option_rows) {
    // In this format the first value listed is the default, so the default has to be moved to the
    // front; without one the first choice takes that role.
    const char *def = r.default_value ? r.default_value : r.choices[0].value;
    std::string s = std::string(r.desc[0]) + "; " + (def ? def : "");
    for (const option_choice *c = r.choices; c->value; c++)
      if (!def || strcmp(c->value, def) != 0) s += std::string("|") + c->value;
    // All texts are finished before a pointer to one is taken below. Adding to the vector can move
    // its strings, and short strings keep their characters inside the object, so a c_str() taken
    // in this loop could be left dangling.
    texts.push_back(s);
  }
  std::vector<retro_variable> vars;
  for (int i = 0; i < OPTION_COUNT; i++) vars.push_back(retro_variable{option_rows[i].key, texts[i].c_str()});
  // The null key marks the end for the host, as the array is passed without a length.
  vars.push_back(retro_variable{NULL, NULL});
  // The pointers stay good for the length of this call only; both vectors are freed when the
  // function returns.
  cb(RETRO_ENVIRONMENT_SET_VARIABLES, vars.data());
}

// The table's column for the host's language; 0 (English) for any other.
static int host_language(retro_environment_t cb) {
  unsigned language = 0;
  if (!cb(RETRO_ENVIRONMENT_GET_LANGUAGE, &language)) return 0;
  // Starts at 1 because column 0 is what the function returns in the end anyway, for English and
  // for a language the table lacks.
  for (int i = 1; i < OPTION_LANGUAGES; i++)
    if (option_language_ids[i] == language) return i;
  return 0;
}

// What the host was last told about each option's visibility: 0 hidden,
// 1 shown, 2 nothing yet.
static u8 option_shown[OPTION_COUNT];

// Looks at what is plugged in now, not at the options. When a controller type changes, the
// light-gun rows follow at the next options_update_display, without a new declaration.
static bool light_gun_on_a_port(void) {
  for (int i = 0; i < 2; i++) {
    u8 k = input.port_kind[i];
    if (k == PORT_MENACER || k == PORT_JUSTIFIERS || k == PORT_LIGHT_PHASER) return true;
  }
  return false;
}

// Whether an option does anything on the running console; with nothing
// loaded every option is offered.
static bool option_applies(u8 shown) {
  if (system_hw == 0) return true;
  switch (shown) {
    case SHOWN_GAME_GEAR: return system_hw == HW_GAME_GEAR;
    case SHOWN_MEGA_CD: return system_hw == HW_MEGA_CD;
    case SHOWN_LIGHT_GUN: return light_gun_on_a_port();
    default: return true;
  }
}

// Compares what should be visible with what the host was last told and sends only the differences.
// Calling it often is cheap, and a second call with nothing changed returns false, which tells the
// host it need not rebuild its menu.
bool options_update_display(void) {
  bool changed = false;
  for (int i = 0; i < OPTION_COUNT; i++) {
    const option_row &r = option_rows[i];
    if (r.shown == SHOWN_ALWAYS) continue;
    u8 visible = option_applies(r.shown) ? 1 : 0;
    // After a declaration option_shown holds 2, which equals neither 0 nor 1, so the first pass
    // reports each conditional row once whatever its state.
    if (visible == option_shown[i]) continue;
    option_shown[i] = visible;
    changed = true;
    retro_core_option_display display = {r.key, visible != 0};
    if (environ_cb) environ_cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY, &display);
  }
  return changed;
}

// The host calls through a pointer with libretro's calling convention, which
// options_update_display itself is not declared with; hence this wrapper.
static bool RETRO_CALLCONV update_display_callback(void) { return options_update_display(); }

// Makes a fresh declaration, in the newest form the host says it supports. It uses the cb it is
// given rather than environ_cb, while the later visibility messages go through environ_cb.
void options_declare(retro_environment_t cb) {
  if (!cb) return;
  // Forgets what was told before, since a new declaration starts the host with the options visible
  // again. Without this, a row hidden earlier would look up to date and would not be hidden a
  // second time.
  memset(option_shown, 2, sizeof(option_shown));
  unsigned version = 0;
  // A host that does not know this query predates structured options, so a failure counts as
  // version 0 and leads to the plain variables whatever is left in version.
  if (!cb(RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION, &version)) version = 0;
  // The language is not asked for at version 0, where the declaration is English only.
  int lang = version ? host_language(cb) : 0;
  if (version >= 2) {
    // English is passed as the base and the translation beside it, or null when the host's
    // language has column 0, so the same list is not built twice. A host reporting a version above
    // 2 also gets this form.
    retro_core_options_v2_intl intl = {build_v2(0, 0), lang ? build_v2(1, lang) : NULL};
    cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_V2_INTL, &intl);
  } else if (version == 1) {
    build_v1(built.v1[0], 0);
    if (lang) build_v1(built.v1[1], lang);
    retro_core_options_intl intl = {built.v1[0], lang ? built.v1[1] : NULL};
    cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL, &intl);
  } else {
    declare_plain_variables(cb);
  }
  retro_core_options_update_display_callback display = {update_display_callback};
  cb(RETRO_ENVIRONMENT_SET_CORE_OPTIONS_UPDATE_DISPLAY_CALLBACK, &display);
}

// The host's value of a key, or null when it gives none.
static const char *option_value(const char *key) {
  retro_variable var = {key, NULL};
  if (environ_cb && environ_cb(RETRO_ENVIRONMENT_GET_VARIABLE, &var)) return var.value;
  return NULL;
}

// A setting read through the option table: map[i] for the key's i-th
// value, `none` when the host gives no value, `other` for a value the
// table does not list (callers pass the current setting to keep it).
template <size_t N> static int pick(const char *key, const int (&map)[N], int none, int other) {
  const char *v = option_value(key);
  if (!v) return none;
  for (const option_row &r : option_rows) {
    // Keys are unique, so the search ends at the first row that matches. Within it the loop stops
    // at the shorter of map and list: a value listed beyond the end of the map is treated as
    // unknown instead of reading past the array.
    if (strcmp(r.key, key) != 0) continue;
    for (size_t i = 0; i < N && r.choices[i].value; i++)
      if (strcmp(r.choices[i].value, v) == 0) return map[i];
    break;
  }
  return other;
}

// A number option: none set gives the default; a value that is not a whole
// number within the listed range leaves the setting as it is.
static bool option_number(const char *key, int lo, int hi, int none, int *out) {
  const char *v = option_value(key);
  if (!v) {
    *out = none;
    return true;
  }
  char *end = nullptr;
  long n = strtol(v, &end, 10);
  // end == v means no digits were found and a non-zero *end means text follows the number. A
  // number too large for long comes back at the limit of the type and fails the range test.
  if (end == v || *end || n < lo || n > hi) return false;
  *out = (int)n;
  return true;
}

// Copies of the 64 KB save buffer around a rebuild of the machine (the
// 512 KB of a "SEGA SSF" cartridge stay in place).
static void save_buffer_hold(void) {
  if (sram.buffer) memcpy(temp, sram.buffer, sizeof(temp));
  sram_keep = 1;
}

// The pointer is read afresh because the rebuild in between may have changed it; with no buffer
// afterwards nothing is copied back.
static void save_buffer_restore(void) {
  sram_keep = 0;
  if (sram.buffer) memcpy(sram.buffer, temp, sizeof(temp));
}

// Last V-counter value before the jump, by active height and frame rate.
static void update_vc_max(void) {
  switch (bitmap.viewport.active_h) {
    case 192: vc_max = vc_table[vdp_pal]; break;
    case 224: vc_max = vc_table[2 + vdp_pal]; break;
    case 240: vc_max = vc_table[6 + vdp_pal]; break;
    default: break;
  }
}

// A new region on a running machine: returns true when the machine must be
// restarted (its boot ROM depends on the region), else applies it in place.
static bool apply_region_change(void) {
  // Comes first because the test and the updates below depend on the region it settles, through
  // vdp_pal and io_version.
  get_region(NULL);
  // On this path nothing else is updated here: the caller's restart runs system_init and
  // system_reset for the new region. config.bios_flags is already the new value, since
  // check_variables reads the boot ROM option before the region.
  if (system_hw == HW_MEGA_CD || ((system_hw & 0x20) && config.bios_flags)) return true;

  audio_set_rate(44100, 0.0);
  io_reg[0] = io_version();
  // The line count follows the region, which is why the caller also asks for a geometry update
  // when this function returns false. It is set before update_vc_max so both describe the same
  // frame rate.
  lines_per_frame = vdp_pal ? 313 : 262;
  // Replaces only bit 0 of the status word with the PAL flag and keeps the other bits, so a game
  // in progress does not lose pending state.
  if (system_hw & 0x80) status = (status & ~1) | (vdp_pal & 1);
  update_vc_max();
  return false;
}

// Filter presets by option value: index into the two preset lists, -1 for none.
int ntsc_tables_preset = -1;

// Both lists are indexed by the same preset number, so they must keep the same order: monochrome,
// composite, S-Video, RGB.
static const ntsc_setup *const sms_ntsc_presets[4] = {&sms_ntsc_monochrome, &sms_ntsc_composite, &sms_ntsc_svideo,
                                                      &sms_ntsc_rgb};
static const ntsc_setup *const md_ntsc_presets[4] = {&md_ntsc_monochrome, &md_ntsc_composite, &md_ntsc_svideo,
                                                     &md_ntsc_rgb};

// Backup-RAM files: one per console region, or one per game.
static void set_bram_paths(void) {
  static const int per_game[] = {0, 1};
  build_bram_paths(pick("vantrel_bram", per_game, 0, 1));
}

// The console to run after the console option changed to `forced`.
static u8 system_for_forced(u8 forced) {
  if (forced == HW_GAME_GEAR) return (romtype == HW_GAME_GEAR) ? HW_GAME_GEAR : HW_GAME_GEAR_MS;
  if (forced == HW_MEGA_DRIVE) return (romtype & 0x80) ? romtype : (u8)HW_MD_8BIT_MODE;
  if (forced == 0) return romtype;
  return forced;
}

// PSG stereo control: the Game Gear's stereo register, the PSG enable of
// the FM unit's control register on the other 8-bit consoles.
// first_run: called at content load, before the machine exists; then no
// option restarts or rebuilds anything but the sound engine.
void check_variables(bool first_run) {
  // Before a machine exists the options are only stored, so the tests on this flag keep restarts
  // and cartridge rebuilds from touching state that has not been set up.
  bool loaded = !first_run && system_hw != 0;
  // Several options can ask for a restart in one call. They only set this flag, so the machine is
  // rebuilt once, after the last option has been read and with the complete new settings.
  bool restart = false;
  bool geometry = false;
  bool brm_written = false;

  // Each map lists the setting for the option's values in table order.
  set_bram_paths();

  static const int consoles[] = {
      0, HW_SG1000, HW_SG1000_II, HW_MARK_III, HW_MASTER_SYSTEM, HW_MASTER_SYSTEM_II, HW_GAME_GEAR, HW_MEGA_DRIVE};
  u8 forced = (u8)pick("vantrel_system_hw", consoles, 0, 0);
  if (forced != config.forced_system) {
    config.forced_system = forced;
    if (loaded) {
      // Takes effect at once, so the tests on system_hw further down, such as those for the region
      // and the lock-on cartridge, judge the new console and not the one that was running.
      system_hw = system_for_forced(forced);
      restart = true;
    }
  }

  static const int bios_flags[] = {0, 3};
  u8 bios = (u8)pick("vantrel_bios", bios_flags, 0, 0);
  if (bios != config.bios_flags) {
    config.bios_flags = bios;
    if (loaded) restart = true;
  }

  static const int regions[] = {0, 1, 2, 3};
  u8 region = (u8)pick("vantrel_region_detect", regions, 0, 0);
  if (region != config.forced_region) {
    config.forced_region = region;
    if (loaded) {
      // the backup RAM goes to the file of the region it was loaded for
      if (system_hw == HW_MEGA_CD && !brm_written) {
        brm_save_all();
        // Remembered so the restart below does not write again: by then the region has changed,
        // and a second write would go to the other region's file.
        brm_written = true;
      }
      if (apply_region_change())
        restart = true;
      else
        geometry = true;
    }
  }

  // "enabled" (the default) lets illegal accesses complete.
  static const int enabled_first[] = {1, 0};
  config.force_dtack = (u8)pick("vantrel_force_dtack", enabled_first, 1, 0);
  config.address_errors = (u8)pick("vantrel_addr_error", enabled_first, 1, 0);
  // The processor keeps its own copy of the setting, so it is refreshed on each read, even when
  // the option did not change.
  m68k.address_error_on = config.address_errors;

  static const int lock_on_devices[] = {0, LOCK_ON_GAME_GENIE, LOCK_ON_ACTION_REPLAY, LOCK_ON_SK};
  u8 lock_on = (u8)pick("vantrel_lock_on", lock_on_devices, 0, 0);
  if (lock_on != config.lock_on_device) {
    config.lock_on_device = lock_on;
    // Other consoles only record the choice, and it is used if a Mega Drive is started later.
    if (system_hw == HW_MEGA_DRIVE && loaded) restart = true;
  }

  static const int fm_units[] = {2, 0, 1}; // auto, disabled, enabled
  u8 fm_unit = (u8)pick("vantrel_ym2413", fm_units, 2, 2);
  if (fm_unit != config.sms_fm_unit) {
    config.sms_fm_unit = fm_unit;
    // Only "auto" (2) has the bit tested here. It makes the cartridge setup run again to choose,
    // whereas 0 and 1 are complete answers. The save memory is held around it because that setup
    // also handles the cartridge's RAM.
    if (loaded && (fm_unit & 2) && !is_68k_machine()) {
      save_buffer_hold();
      sms_cart_init();
      save_buffer_restore();
    }
  }

  static const int off_on[] = {0, 1};
  // Passes the current setting for unknown values, so a text the table does not list leaves the
  // output as it is.
  config.mono_output = (u8)pick("vantrel_sound_output", off_on, 0, config.mono_output);

  // Shared by the three number options below and set only when option_number returns true, so it
  // must not be read outside those conditions.
  int n;
  if (option_number("vantrel_psg_preamp", 0, 200, 150, &n)) config.psg_preamp = (s16)n;
  // Runs on each read, not only after a change, and uses the stored level, so a refused value
  // simply sets the old level again. The panning is taken from the I/O state so that this call
  // does not disturb it.
  psg_config(0, config.psg_preamp, io_psg_panning());

  if (option_number("vantrel_fm_preamp", 0, 200, 100, &n)) config.fm_preamp = (s16)n;

  static const int filters[] = {0, AUDIO_FILTER_LOWPASS};
  config.audio_filter = (u8)pick("vantrel_audio_filter", filters, 0, 0);

  // Converts the percentage to a 16-bit fraction, rounding down: 60 * 65536 / 100 gives 39321. The
  // upper limit of 95 gives 62259, which fits a u16; 100 would give 65536 and wrap to 0.
  if (option_number("vantrel_lowpass_range", 5, 95, 60, &n)) config.lowpass_range = (u16)(n * 65536 / 100);

  // the table engine in three variants, then the clocked engine as either chip
  static const int clocked[] = {0, 0, 0, OPN2_CHIP_YM2612, OPN2_CHIP_YM3438};
  static const int variants[] = {0, 1, 2, 2, 2};
  // Kept for the comparison below, because the field is overwritten before it is known whether the
  // engine changed.
  u8 old_exact = config.fm_cycle_exact;
  config.fm_cycle_exact = (u8)pick("vantrel_ym2612", clocked, 0, 0);
  // Done before sound_init and sound_reset, so a newly started clocked engine already has its chip
  // type. Changing between the two "nuked" values goes no further than this call.
  if (config.fm_cycle_exact) OPN2_SetChipType(config.fm_cycle_exact);
  // Compares only whether each side is zero, because 0 means the table engine and the other values
  // differ just in the chip. Going from "ostrel (ym2612)" to "nuked (ym3438)" rebuilds the sound;
  // going from one "nuked" chip to the other does not.
  if ((old_exact == 0) != (config.fm_cycle_exact == 0)) {
    sound_init();
    sound_reset();
  }
  // The same option read for its second meaning. The clocked choices map to variant 2, so the
  // table engine has a defined variant even while it is not in use.
  u8 variant = (u8)pick("vantrel_ym2612", variants, 0, 2);
  YM2612Config(variant);
  config.fm_chip_variant = variant;

  // -1 off, else the preset; -2 an unknown value, which changes nothing
  static const int presets[] = {-1, 0, 1, 2, 3};
  u8 old_ntsc = config.ntsc_filter;
  int preset = pick("vantrel_drelvin_ntsc_filter", presets, -1, -2);
  if (preset == -1) {
    config.ntsc_filter = 0;
  } else if (preset >= 0) {
    config.ntsc_filter = 1;
    // Building the tables is skipped while they already hold this preset. Turning the filter off
    // leaves them and the number alone, so turning it on again with the same preset costs nothing.
    if (preset != ntsc_tables_preset) {
      if (sms_ntsc) sms_ntsc_init(sms_ntsc, sms_ntsc_presets[preset]);
      if (md_ntsc) md_ntsc_init(md_ntsc, md_ntsc_presets[preset]);
      // Recorded only when both tables exist. If one is not allocated yet, -1 stays and a later
      // read builds them again instead of trusting a table that was never filled.
      ntsc_tables_preset = sms_ntsc && md_ntsc ? preset : -1;
    }
  }
  // Compares on against off only: moving from "composite" to "rgb" refills the tables but keeps
  // the output size, so no geometry update is needed.
  if (config.ntsc_filter != old_ntsc) geometry = true;

  static const int ghosting[] = {0, LCD_GHOSTING_ON};
  config.lcd_ghosting = (u8)pick("vantrel_lcd_filter", ghosting, 0, config.lcd_ghosting);

  static const int border_kinds[] = {0, BORDER_TOP_BOTTOM, BORDER_LEFT_RIGHT, BORDER_TOP_BOTTOM | BORDER_LEFT_RIGHT};
  u8 borders = (u8)pick("vantrel_overscan", border_kinds, 0, config.borders);
  // Compared first because check_variables may run when another option changed, and a geometry
  // update makes the host and the renderer set up the picture again.
  if (borders != config.borders) {
    config.borders = borders;
    geometry = true;
  }

  u8 gg_extra = (u8)pick("vantrel_gg_extra", off_on, 0, config.gg_extended_screen);
  if (gg_extra != config.gg_extended_screen) {
    config.gg_extended_screen = gg_extra;
    geometry = true;
  }

  static const int aspects[] = {0, 1, 2};
  u8 aspect = (u8)pick("vantrel_aspect_ratio", aspects, 0, 0);
  if (aspect != config.aspect_mode) {
    config.aspect_mode = aspect;
    geometry = true;
  }

  u8 interlace = (u8)pick("vantrel_render", off_on, 0, 1);
  if (interlace != config.interlace_double) {
    config.interlace_double = interlace;
    geometry = true;
  }

  config.gun_crosshair = (u8)pick("vantrel_gun_cursor", off_on, 0, 1);
  // no value and "touchscreen" read the host's pointer
  static const int gun_modes[] = {0, 1};
  retro_gun_mode = (u32)pick("vantrel_gun_input", gun_modes, 1, 0);
  config.invert_mouse_y = (u8)pick("vantrel_invert_mouse", off_on, 0, 1);

  static const int percents[] = {100, 125, 150, 175, 200};
  config.cpu_speed_percent = (u16)pick("vantrel_overclock", percents, 100, config.cpu_speed_percent);
  // Applies a new percentage at once unless the delay after a start is still running, in which
  // case update_overclock keeps normal speed. If a restart follows, the call after it replaces
  // this result.
  if (loaded) update_overclock();

  config.no_sprite_limit = (u8)pick("vantrel_no_sprite_limit", off_on, 0, 1);

  if (restart) {
    // Set before update_overclock is called below, so the new machine starts at normal speed and
    // the chosen percentage waits until the count has reached 0.
    overclock_delay = OVERCLOCK_DELAY_FRAMES;
    audio_init(44100, 0.0);
    // From here to save_buffer_restore the steps must stay in order: the copy is made before
    // system_init can clear or reallocate the save memory, and goes back after system_reset, so
    // the game finds its save when it first runs.
    save_buffer_hold();
    // the Mega CD's backup RAM and RAM cartridge are cleared by the
    // rebuild: written out first, read back after it, and the boot ROM is
    // the new region's before the processors fetch their vectors
    if (system_hw == HW_MEGA_CD) {
      // Skipped if the region branch has already written it. The read-back after the rebuild
      // depends on this file being current, or the progress since the last write would be lost.
      if (!brm_written) brm_save_all();
      load_bios(HW_MEGA_CD);
    }
    system_init();
    system_reset();
    save_buffer_restore();
    if (system_hw == HW_MEGA_CD) brm_load_all();
    // Called again because the rebuild may have changed the kind of console, and with it which
    // processor the ratio belongs to. With the delay just set, both ratios go to normal.
    update_overclock();
    options_update_display(); // the console may have changed
  }

  if (restart || geometry) {
    // Also reached before content runs, when a stored setting differs from its initial value. The
    // three flags are set together so that the size, the mode and the values reported to the host
    // are worked out afresh.
    bitmap.viewport.change_flags = VIEW_GEOMETRY | VIEW_MODE | VIEW_AV_INFO;
    // The side borders have priority: with them on, a Game Gear gets 14 as well, not -48. With
    // only top/bottom borders it keeps -48 unless the extended screen is on. HW_GAME_GEAR_MS is a
    // different console here and gets 0.
    if (config.borders & BORDER_LEFT_RIGHT)
      bitmap.viewport.border_x = 14;
    else if (system_hw == HW_GAME_GEAR && !config.gg_extended_screen)
      bitmap.viewport.border_x = -48;
    else
      bitmap.viewport.border_x = 0;
    // and the line count or interlace output above: rows go elsewhere
    frame_view_changed();
  }
}

// Adds the remaining start delay to the state and returns the number of bytes written; p needs
// room for 4. memcpy is used because p need not be aligned. The bytes are in the host's own order.
int host_extra_save(u8 *p) {
  memcpy(p, &overclock_delay, 4);
  return 4;
}

void host_extra_load(const u8 *p, int len) {
  // A block of another size is ignored and leaves the current delay in place, so this length must
  // change together with host_extra_save.
  if (len != 4) return;
  s32 d;
  memcpy(&d, p, 4);
  // Checked because the bytes come from stored data. Only 0 to 100 is meaningful: -5 or 5000
  // becomes 0, meaning no delay, rather than a count that holds back the overclock for a long time
  // or never ends.
  overclock_delay = (d < 0 || d > OVERCLOCK_DELAY_FRAMES) ? 0 : d;
}

// Sets the speed of both processors from scratch, so calling it repeatedly does not add up. Only
// the main processor of the running console is sped up; on a 68000 machine the Z80 keeps its
// normal ratio.
void update_overclock(void) {
  m68k.speed_ratio = CYCLE_RATIO_ONE;
  z80_cycle_ratio = CYCLE_RATIO_ONE;
  // Both ratios are already normal at this point, so leaving early means no overclock. The
  // function has to be called again once the delay has run out.
  if (overclock_delay != 0) return;
  // A percentage of 0, as in a record that has not been filled yet, is read as 100 and avoids a
  // division by zero.
  u32 percent = config.cpu_speed_percent ? config.cpu_speed_percent : 100;
  // A fixed-point inverse with 20 fraction bits: 100 gives 1048576, 125 gives 838860 and 200 gives
  // 524288. A higher speed is thus a smaller ratio. 100 << 20 fits in 32 bits, so the product
  // cannot overflow.
  u32 ratio = (100u << 20) / percent;
  if (is_68k_machine())
    m68k.speed_ratio = ratio;
  else
    z80_cycle_ratio = ratio;
}
