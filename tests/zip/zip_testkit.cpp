/*
 * Builds zip archives and reads them back by generating small Python programs and running them
 * with python3. For writing, the member list becomes a script of add calls followed by one declare
 * call, which patches sizes in the finished file. For reading, a fixed script prints one text line
 * per member, which is parsed back into entries. Names, paths and data cross between the two
 * languages as hex, so quotes, line breaks and non-ASCII bytes survive both source text and
 * output. A failing Python run is recorded as a non-fatal test failure, and the calling function
 * carries on.
 */
#include "zip_testkit.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/test_support.h"

namespace inkweave::test {

namespace {

// The loop variable is unsigned so that bytes from 0x80 up index the digit table correctly: 0xE9
// gives 14 and 9, hence "e9".
std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 15]);
  }
  return out;
}

// Takes digits in pairs; a lone last digit is dropped, and std::stoi throws if a pair does not
// start with a hex digit.
std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// RawName overrides zipfile's name encoding to store given bytes and clear flag 0x800. The Unicode
// field needs raw bytes, since it holds their CRC; its length is 5 (version and CRC) plus the
// name, so 11 for a 6-byte name. declare walks the central directory and follows each record's
// offset to patch the local header too.
constexpr char kWriter[] = R"(
import struct, zipfile, zlib
class RawName(zipfile.ZipInfo):
    raw = None
    def _encodeFilenameFlags(self):
        if self.raw is None:
            return super()._encodeFilenameFlags()
        return self.raw, self.flag_bits & ~0x800
def add(z, name, raw, unicode_field, data, times, unix_mode, dos, date, deflated):
    info = RawName(bytes.fromhex(name).decode('utf-8') or 'raw', date_time=tuple(date))
    if raw is not None:
        info.raw = bytes.fromhex(raw)
    if unicode_field:
        utf8 = bytes.fromhex(name)
        info.extra = struct.pack('<HHBI', 0x7075, 5 + len(utf8), 1, zlib.crc32(info.raw)) + utf8
    if unix_mode:
        info.create_system = 3
        info.external_attr = (unix_mode << 16) | dos
    else:
        info.create_system = 0
        info.external_attr = dos
    info.compress_type = zipfile.ZIP_DEFLATED if deflated else zipfile.ZIP_STORED
    z.writestr(info, bytes.fromhex(data) * times)
def declare(path, sizes):
    data = bytearray(open(path, 'rb').read())
    end = data.rfind(b'PK\x05\x06')
    count, _, at = struct.unpack('<HII', data[end + 10:end + 20])
    for i in range(count):
        name, extra, comment = struct.unpack('<HHH', data[at + 28:at + 34])
        if i in sizes:
            struct.pack_into('<I', data, at + 24, sizes[i])
            struct.pack_into('<I', data, struct.unpack('<I', data[at + 42:at + 46])[0] + 22, sizes[i])
        at += 46 + name + extra + comment
    open(path, 'wb').write(data)
)";

// Fields are separated by spaces, so an empty name or empty data is printed as "-" to keep its
// place in the line.
constexpr char kReader[] = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for info in z.infolist():
        utf8 = bool(info.flag_bits & 0x800)
        raw = info.orig_filename.encode('utf-8' if utf8 else 'cp437')
        data = z.read(info)
        print(raw.hex() or '-', int(utf8), info.compress_type, *info.date_time, data.hex() or '-')
)";

std::string PythonFile(const TempFolder& dir, const std::string& program) {
  std::string path = dir / "program.py";
  WriteFile(path, program);
  return path;
}

}  // namespace

std::string RunPython(const std::string& program) {
  TempFolder dir;
  RunResult result = RunProgram({"python3", PythonFile(dir, program)});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  return result.Out;
}

void WriteZip(const std::string& path, const std::vector<ZipMember>& members) {
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the folder is empty and nothing
  // is created; "out/a.zip" gives "out/".
  if (std::string folder = path.substr(0, path.rfind('/') + 1); !folder.empty()) MakeFolders(folder);
  std::ostringstream program;
  // The pass keeps the with block valid Python when there are no members.
  program << kWriter << "with zipfile.ZipFile(bytes.fromhex('" << Hex(path) << "').decode(), 'w') as z:\n    pass\n";
  for (const ZipMember& m : members) {
    program << "    add(z, '" << Hex(m.Name) << "', ";
    if (m.RawName) {
      program << "'" << Hex(*m.RawName) << "'";
    } else {
      program << "None";
    }
    program << ", " << (m.HasUnicodePathField ? "True" : "False") << ", '" << Hex(m.Data) << "', " << m.Times << ", "
            << m.UnixMode << ", " << m.DosAttributes << ", [";
    for (int part : m.DateTime) program << part << ",";
    program << "], " << (m.Deflated ? "True" : "False") << ")\n";
  }
  // Unindented, so it runs after the with block has closed the archive and written the central
  // directory that declare searches for.
  program << "declare(bytes.fromhex('" << Hex(path) << "').decode(), {";
  for (std::size_t i = 0; i < members.size(); ++i) {
    // Keys are positions in the member list, which match the central directory order; members left
    // out keep their real size.
    if (members[i].DeclaredSize) program << i << ": " << *members[i].DeclaredSize << ", ";
  }
  program << "})\n";
  RunPython(program.str());
}

std::vector<ZipEntry> ReadZip(const std::string& path) {
  TempFolder dir;
  RunResult result = RunProgram({"python3", PythonFile(dir, kReader), path});
  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  std::vector<ZipEntry> entries;
  for (const std::string& line : Lines(result.Out)) {
    std::istringstream in(line);
    ZipEntry entry;
    std::string name, data;
    int flag = 0;
    in >> name >> flag >> entry.CompressType;
    // Extraction order must follow the reader's print call: name, flag, compression type, six date
    // parts, data.
    for (int& part : entry.DateTime) in >> part;
    in >> data;
    entry.StoredName = name == "-" ? "" : Unhex(name);
    entry.Utf8Flag = flag != 0;
    entry.Data = data == "-" ? "" : Unhex(data);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string PythonCp866(const std::string& utf8) {
  // Printing hex keeps the CP866 bytes independent of the console's encoding.
  std::string out = RunPython("print(bytes.fromhex('" + Hex(utf8) + "').decode('utf-8').encode('cp866').hex())");
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return Unhex(out);
}

// The arguments go into the XML unescaped, so a caller must pass "&amp;" for an ampersand.
std::string SmallBook(const std::string& title, const std::string& firstName, const std::string& lastName) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<FictionBook xmlns=\"http://www.gribuser.ru/xml/fictionbook/2.0\" "
         "xmlns:l=\"http://www.w3.org/1999/xlink\">\n"
         "<description><title-info><author><first-name>" +
         firstName + "</first-name><last-name>" + lastName + "</last-name></author><book-title>" + title +
         "</book-title><lang>ru</lang></title-info></description>\n"
         "<body><section><p>Text with a note<a l:href=\"#n1\" type=\"note\">[1]</a> here.</p></section></body>\n"
         "<body name=\"notes\"><section id=\"n1\"><p>The note.</p></section></body>\n"
         "</FictionBook>\n";
}

}  // namespace inkweave::test
