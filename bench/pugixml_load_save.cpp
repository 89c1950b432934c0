// The baseline of the big-book figures: pugixml loads a whole file into its
// tree and saves it again, declaration, type declaration, comments and
// instructions kept, without formatting.
// Usage: pugixml_load_save <in.fb2> <out.fb2>
#include <cstdio>
#include <pugixml.hpp>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pugixml_load_save <in> <out>\n");
    return 2;
  }
  pugi::xml_document doc;
  pugi::xml_parse_result result =
      doc.load_file(argv[1], pugi::parse_default | pugi::parse_declaration | pugi::parse_doctype |
                                 pugi::parse_comments | pugi::parse_pi);
  if (!result) {
    std::fprintf(stderr, "%s: %s\n", argv[1], result.description());
    return 1;
  }
  return doc.save_file(argv[2], "", pugi::format_raw) ? 0 : 1;
}
