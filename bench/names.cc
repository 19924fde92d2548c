/*
 * Holds directory names as UTF-8 literals and turns them into code page 850 once, at the first
 * call of names(). That call runs make(), which fills a name_lists field by field through
 * convert(), and convert() passes each literal to to_cp850(), which decodes it and looks up
 * accented letters in the cp850 table. The finished lists stay in a static object that later calls
 * return by reference. A name with a new accented letter needs that letter in the table too, or it
 * comes out with a '_'.
 */
#include "bench/names.h"

#include <cstdint>

namespace {

// The accented letters the lists use, with their code page 850 bytes.
struct cp_char {
  // The whole code point, as to_cp850 puts it together from the UTF-8 bytes. A letter typed as a
  // base letter plus a combining accent is two code points and matches no entry: e and U+0301 come
  // out as "e_".
  char32_t code;
  // Unsigned, so that values from 0x80 up are no narrowing error in the braces below where plain
  // char is signed; to_cp850 casts to char as it appends.
  unsigned char byte;
};
// The order of entries does not matter, but each code may stand here only once: the search in
// to_cp850 has no early exit, so the later of two equal codes would win. ASCII needs no entries,
// because those bytes are copied before the table is looked at.
constexpr cp_char cp850[] = {
    {U'ä', 0x84}, {U'ö', 0x94}, {U'ü', 0x81}, {U'Ä', 0x8E}, {U'Ö', 0x99}, {U'Ü', 0x9A},
    {U'ß', 0xE1}, {U'é', 0x82}, {U'è', 0x8A}, {U'ê', 0x88}, {U'à', 0x85}, {U'â', 0x83},
    {U'ç', 0x87}, {U'å', 0x86}, {U'Å', 0x8F}, {U'ø', 0x9B}, {U'Ø', 0x9D}, {U'æ', 0x91},
    {U'ñ', 0xA4}, {U'á', 0xA0}, {U'í', 0xA1}, {U'ó', 0xA2}, {U'ú', 0xA3}, {U'ë', 0x89},
    {U'ï', 0x8B}, {U'î', 0x8C}, {U'ô', 0x93}, {U'û', 0x96}, {U'É', 0x90}, {U'ã', 0xC6},
    {U'õ', 0xE4},
};

// Gives one name per literal, in the same order and with duplicates kept; an empty list gives an
// empty name_list. Each pointer becomes a temporary std::string for to_cp850, so none may be null.
// to_cp850 is defined below, outside the anonymous namespace, and is known here from the header.
name_list convert(std::initializer_list<const char*> utf8) {
  name_list out;
  for (const char* s : utf8) out.push_back(to_cp850(s));
  return out;
}

// Each field is assigned once and on its own, so the order of the blocks has no effect, and a
// field without a block would stay empty. Mind the commas: adjacent string literals join, so
// dropping the one after "DLL" would give the single name "DLLHELP" without an error.
name_lists make() {
  name_lists n;
  // Pure ASCII, so these names pass through the conversion unchanged. Case is kept as written,
  // which leaves SYSTEM, Temp and etc side by side.
  n.system = convert(
      {"OS2",      "DLL",    "HELP",    "BOOT",      "SYSTEM",   "MDOS",  "WINOS2",    "INSTALL",
       "BITMAP",   "APPS",   "DRIVERS", "FONTS",     "ICONS",    "NLS",   "Temp",      "Logs",
       "etc",      "MPTN",   "TCPIP",   "BIN",       "CONFIG",   "Cache", "en-US",     "de-DE",
       "fr-FR",    "Locale", "Dumps",   "Spool",     "Printers", "Inf",   "Codepages", "Keyboard",
       "Security", "Update", "Backup",  "Recovery",  "Setup",    "Tasks", "Prefetch",  "Migration",
       "Media",    "Speech", "Cursors", "Resources", "Schemas",  "Debug", "Assembly"});
  // "Müller Software" is the one entry here that the conversion changes: its 15 characters take 16
  // bytes in UTF-8 and 15 afterwards.
  n.vendors = convert({"Adobe",
                       "Mozilla",
                       "Oracle",
                       "IBM",
                       "Netlabs",
                       "Stardock",
                       "Corel",
                       "Borland",
                       "Symantec",
                       "Lotus",
                       "Apache",
                       "Python",
                       "GNU",
                       "Nullsoft",
                       "VideoLAN",
                       "Inkscape",
                       "GIMP",
                       "LibreOffice",
                       "Kitware",
                       "JetBrains",
                       "Embarcadero",
                       "Trolltech",
                       "Sun",
                       "Novell",
                       "Hauppauge",
                       "Canon",
                       "Epson",
                       "Brother",
                       "Logitech",
                       "Realtek",
                       "Creative",
                       "Matrox",
                       "Sybase",
                       "Informix",
                       "Watcom",
                       "Innotek",
                       "Societe Generale",
                       "Müller Software",
                       "Raeder GmbH"});
  // Names may hold spaces, digits, hyphens and plus signs (7-Zip, C++Builder), so users of the
  // list cannot count on letters alone. The lists are not disjoint either: Inkscape is a vendor as
  // well.
  n.products = convert({"Acrobat Reader",
                        "Firefox",
                        "Thunderbird",
                        "SeaMonkey",
                        "Java",
                        "Notes",
                        "SmartSuite",
                        "WordPro",
                        "Freelance",
                        "DB2",
                        "VisualAge",
                        "WarpCenter",
                        "Object Desktop",
                        "WinZip",
                        "7-Zip",
                        "VLC",
                        "Winamp",
                        "Inkscape",
                        "GIMP 2",
                        "CMake",
                        "Python27",
                        "Python311",
                        "Perl",
                        "Tcl",
                        "Ant",
                        "Maven",
                        "Tomcat",
                        "HTTP Server",
                        "OpenOffice",
                        "Scanner Tools",
                        "Printer Driver",
                        "Audio Suite",
                        "Backup Exec",
                        "Norton AntiVirus",
                        "Delphi",
                        "C++Builder",
                        "Open Watcom",
                        "Qt",
                        "CLion",
                        "PyCharm",
                        "Bildbearbeitung",
                        "Lohnbuchhaltung",
                        "Steuererklaerung"});
  n.program =
      convert({"bin",     "lib",        "share",   "doc",   "plugins", "locale",    "help",
               "include", "examples",   "samples", "data",  "res",     "skins",     "themes",
               "modules", "extensions", "fonts",   "icons", "lang",    "dict",      "templates",
               "config",  "tools",      "redist",  "jre",   "license", "uninstall", "updates"});
  // zoe and Zoe both stand here and stay two names; a comparison that ignores case would see one
  // name twice.
  n.users = convert(
      {"ann",      "bob",        "carol",   "dave",       "erik",     "frank",         "grace",
       "heidi",    "ivan",       "judy",    "karl",       "lena",     "mallory",       "nina",
       "oscar",    "peggy",      "quentin", "rupert",     "sybil",    "trent",         "ursula",
       "victor",   "walter",     "xenia",   "yusuf",      "zoe",      "Administrator", "Public",
       "Guest",    "backup",     "build",   "svc_sql",    "Juergen",  "Soren",         "Maria",
       "Francois", "Bjorn",      "Zoe",     "Anais",      "Jorg",     "Ana.Lopez",     "T.Schmidt",
       "M.Rossi",  "K.Nakamura", "J.Smith", "P.Kowalski", "L.Dubois", "S.Jensen"});
  n.home = convert({"Documents", "Downloads", "Desktop", "Pictures", "Music", "Videos", "src",
                    "AppData", "Favorites", "Contacts", "Saved Games", "Links", "Templates"});
  // The entry about the Board of Directors is 44 characters long, far longer than its neighbours,
  // so callers must cope with uneven lengths. Words such as Vertraege are spelled without umlauts,
  // which keeps this list ASCII.
  n.documents = convert({"Invoices",
                         "Taxes",
                         "Letters",
                         "Contracts",
                         "Reports",
                         "Presentations",
                         "Scans",
                         "Manuals",
                         "Receipts",
                         "Insurance",
                         "Bank",
                         "Car",
                         "House",
                         "School",
                         "University",
                         "Thesis",
                         "Quarterly Reports for the Board of Directors",
                         "CV",
                         "Recipes",
                         "Travel",
                         "Meetings",
                         "Projects",
                         "Budget",
                         "Old",
                         "Misc",
                         "Private",
                         "Work",
                         "Archive",
                         "Notes",
                         "Forms",
                         "Health",
                         "Steuer",
                         "Rechnungen",
                         "Vertraege",
                         "Bewerbungen",
                         "Kuendigung",
                         "Resume",
                         "Correspondance",
                         "Factures",
                         "Presupuestos",
                         "2020"});
  n.projects = convert(
      {"zephyr-client",   "InvoiceTool",   "kestrel",        "PhotoSorter",    "webshop",
       "libfoo",          "Homepage",      "tetris-clone",   "thesis-latex",   "dotfiles",
       "raytracer",       "CRM",           "backend",        "frontend",       "api-gateway",
       "MediaServer",     "Inventory",     "parser",         "compiler",       "emulator",
       "game-engine",     "chess",         "scanner",        "sync-agent",     "billing",
       "Timesheet",       "wiki",          "blog",           "mobile-app",     "drivers",
       "firmware",        "bootloader",    "kernel-patches", "toolchain",      "installer",
       "Reporting",       "datawarehouse", "etl-jobs",       "ml-experiments", "notebooks",
       "Lagerverwaltung", "Zeiterfassung", "Uebersetzung",   "Kassenbuch"});
  // project and projects differ by one letter and have the same type, so mixing them up compiles
  // without a word; the same goes for package and packages below.
  n.project = convert({"src",     "include",   "docs",        "test",         "tests", "build",
                       ".git",    "tools",     "third_party", "node_modules", "bin",   "obj",
                       "scripts", "assets",    "res",         "examples",     "cmake", "config",
                       "vendor",  "packaging", "ci",          "data"});
  n.modules =
      convert({"core",     "net",        "ui",       "util",    "io",        "parser", "render",
               "audio",    "video",      "db",       "storage", "auth",      "api",    "model",
               "view",     "controller", "widgets",  "dialogs", "platform",  "posix",  "win32",
               "os2",      "common",     "internal", "detail",  "impl",      "codec",  "crypto",
               "compress", "json",       "xml",      "http",    "log",       "config", "cli",
               "server",   "client",     "protocol", "plugins", "scripting", "math",   "geometry",
               "physics",  "input",      "fonts",    "images",  "shaders",   "i18n",   "locale"});
  // Plain names without a slash. to_cp850 copies ASCII as it is, so a scoped name like
  // "@scope/pkg" would bring a separator into a single entry.
  n.packages =
      convert({"lodash",      "react",        "react-dom", "express",   "webpack",  "babel-core",
               "typescript",  "eslint",       "prettier",  "jest",      "mocha",    "chai",
               "axios",       "moment",       "chalk",     "commander", "debug",    "semver",
               "uuid",        "yargs",        "rxjs",      "tslib",     "core-js",  "minimist",
               "glob",        "rimraf",       "mkdirp",    "async",     "bluebird", "underscore",
               "jquery",      "vue",          "angular",   "d3",        "three",    "sass",
               "postcss",     "autoprefixer", "esbuild",   "rollup",    "vite",     "ws",
               "body-parser", "cookie",       "mime",      "qs",        "send",     "statuses"});
  n.package = convert({"lib", "dist", "src", "test", "bin", "types", "esm", "cjs", "umd", "docs",
                       "build", "es", "locale", "fp", "internal", "min"});
  n.build = convert({"Debug", "Release", "RelWithDebInfo", "x64", "Win32", "obj", "CMakeFiles",
                     "gen", "out", "Testing", "deps", "tmp", "intermediate"});
  // Nine of these 36 names carry an accented letter, and the table has all of those letters.
  // "Zürich" goes from 7 bytes to 6, with 0x81 as the second.
  n.events = convert(
      {"Holiday",         "Birthday",    "Wedding",        "Christmas", "Easter",    "Summer",
       "Skiing",          "Beach",       "Garden",         "Concert",   "Hiking",    "Party",
       "Graduation",      "Baby",        "Family",         "New Year",  "Road Trip", "Camping",
       "Urlaub Südtirol", "Weihnachten", "Geburtstag Oma", "Fête",      "Noël",      "Mallorca",
       "Paris",           "Rome",        "London",         "Kraków",    "Malmö",     "Zürich",
       "São Paulo",       "Köln",        "Ålesund",        "Bodensee",  "Amsterdam", "Lisbon"});
  // "Dvorák" stands with a plain r: the table has no r with a caron, which would make it "Dvo_ák".
  n.artists = convert({"The Beatles",    "Pink Floyd",   "Miles Davis", "Bach",
                       "Mozart",         "Beethoven",    "Radiohead",   "Björk",
                       "Motörhead",      "Sigur Rós",    "Daft Punk",   "Queen",
                       "ABBA",           "Nina Simone",  "Kraftwerk",   "Portishead",
                       "Massive Attack", "Led Zeppelin", "Chopin",      "Dvorák",
                       "Édith Piaf",     "Café Tacvba",  "Die Ärzte",   "Wir sind Helden",
                       "Muse",           "Nirvana",      "Coldplay",    "Adele",
                       "Bob Dylan",      "Johnny Cash"});
  n.albums = convert({"Greatest Hits", "Live",           "Unplugged",
                      "Best Of",       "Anthology",      "Demos",
                      "Remastered",    "Symphony No 5",  "Goldberg Variations",
                      "Kind of Blue",  "OK Computer",    "Homogenic",
                      "Abbey Road",    "Discovery",      "Mezzanine",
                      "Dummy",         "Ágætis byrjun",  "Autobahn",
                      "Nocturnes",     "Rarities",       "B-Sides",
                      "Soundtrack",    "Deluxe Edition", "Singles"});
  // Temp, Cache and Logs are in the system list with the same spelling, so a name alone does not
  // tell which list it came from.
  n.appdata = convert({"Local", "Roaming", "LocalLow", "Temp", "Cache", "Profiles", "Settings",
                       "History", "Cookies", "Crashpad", "GPUCache", "Code Cache", "IndexedDB",
                       "Storage", "Extensions", "Logs", "Sessions", "Thumbnails"});
  // Two long names close the list, of 41 and 53 characters; the parentheses in the first are
  // copied like any other ASCII.
  n.archive = convert({"Backup",
                       "Old Disk",
                       "Migration",
                       "Export",
                       "Snapshots",
                       "Copies",
                       "Altdaten",
                       "Sicherung",
                       "Transfer",
                       "Projects",
                       "Customers",
                       "Scans",
                       "Mail",
                       "Photos",
                       "Installers",
                       "ISOs",
                       "Drivers",
                       "Legacy",
                       "Copy of Old Laptop Backup (do not delete)",
                       "Files rescued from the broken disk in the server room"});
  return n;
}

}  // namespace

// Copies ASCII bytes and replaces each longer sequence by one byte, so the result has one byte per
// character and is never longer than the input. Well-formed UTF-8 is assumed: the lead byte alone
// sets the length, and continuation bytes are not checked. "Köln", 4B C3 B6 6C 6E, becomes 4B 94
// 6C 6E.
std::string to_cp850(const std::string& utf8) {
  std::string out;
  // No step in the loop header, as i moves on by the length of the character just read, 1 to 4
  // bytes.
  for (size_t i = 0; i < utf8.size();) {
    // Where char is signed, 0xC3 would be negative without this cast, pass the ASCII test below
    // and be copied unconverted.
    auto c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The bounds are tested from the highest down, since a byte of 0xF0 also passes the test for
    // 0xE0. 0xC3 gives 2, 0xE2 gives 3 and 0xF0 gives 4.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
    // Keeps the lead byte's share of the code point; the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
    // bytes. For ü, C3 BC, this leaves 3, and the loop below makes (3 << 6) | 0x3C = 0xFC, the
    // code of ü.
    char32_t code = c & (0x3F >> (len - 1));
    // The second condition keeps the read inside a string that ends in the middle of a character.
    // Such a tail still gives one output byte, looked up from the bits gathered so far.
    for (int k = 1; k < len && i + k < utf8.size(); ++k)
      code = (code << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    // After a cut-off character this carries i past the end, and the outer loop stops there.
    i += len;
    // Stays unless the table has the code, and is set anew for each character so that a miss
    // cannot inherit the previous byte. A character of any length costs one '_': the three bytes
    // of € give a single one.
    char byte = '_';
    for (const cp_char& m : cp850)
      if (m.code == code) byte = static_cast<char>(m.byte);
    out += byte;
  }
  return out;
}

const name_lists& names() {
  // Built on the first call; the language makes other threads that arrive meanwhile wait until
  // make() is done. The lists never change afterwards, so references into them stay good until
  // static objects are destroyed at exit.
  static const name_lists lists = make();
  return lists;
}
