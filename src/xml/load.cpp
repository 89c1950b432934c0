// Loading: reading the file, parsing it safely into the tree, and reporting
// what is wrong with a text that is not well-formed.
#include <libxml/encoding.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlversion.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <utility>

#include "base/ascii.h"
#include "base/exceptions.h"
#include "sys/file_handle.h"
#include "xml/feed.h"
#include "xml/internal.h"
#include "xml/parse.h"

namespace inkweave::xml {

namespace detail {

void ParseState::Record(const char* message, int where) noexcept {
  if (Failed) return;
  Failed = true;
  try {
    Reason = message != nullptr ? message : "";
  } catch (...) {
    Reason.clear();
  }
  while (!Reason.empty() && (Reason.back() == '\n' || Reason.back() == '\r')) Reason.pop_back();
  // Some reasons run over two lines; the message keeps them on one.
  for (char& c : Reason) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  Line = where > 0 ? where : (Main != nullptr && Main->input != nullptr ? Main->input->line : 0);
}

void ParseState::Stop(xmlParserCtxt* ctxt, const char* message) noexcept {
  Record(message, 0);
  Stopped = true;
  ctxt->wellFormed = 0;
  xmlStopParser(ctxt);
}

void ParseState::Abort(xmlParserCtxt* ctxt) noexcept {
  if (!Exception) Exception = std::current_exception();
  Stopped = true;
  ctxt->wellFormed = 0;
  xmlStopParser(ctxt);
}

ParseState* StateOf(void* context) noexcept {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  return ctxt != nullptr ? static_cast<ParseState*>(ctxt->_private) : nullptr;
}

}  // namespace detail

namespace {

using detail::ParseState;
using detail::StateOf;

constexpr std::size_t kExcerptCharacters = 40;

// The nesting of entities within entities that is followed, as libxml2 does
// by default.
constexpr int kMaxEntityNesting = 40;
constexpr unsigned long long kUnbounded = 1ULL << 62;

// The parser runs with XML_PARSE_HUGE so that large base64 images load, which
// also switches off libxml2's own guards against entity expansion bombs and
// unbounded nesting. These take their place. For entities, every reference
// counts with the size its full expansion would have (whether or not it is
// expanded), and parsing stops once the sum passes a bound that grows with
// the input; a real book never comes near it. The parser looks every entity
// up right after its declaration, so declaring a bomb is enough to fail.
unsigned long long SaturatingAdd(unsigned long long a, unsigned long long b) {
  return a + b >= kUnbounded ? kUnbounded : a + b;
}

// The size of the entity's text with every entity it refers to expanded in
// turn; kUnbounded for a loop or nesting beyond the limit.
unsigned long long ExpandedSize(ParseState& state, const xmlEntity* entity, int nesting) {
  if (auto known = state.ExpandedSizes.find(entity); known != state.ExpandedSizes.end()) return known->second;
  if (entity->content == nullptr) return 0;  // external: never read
  if (nesting > kMaxEntityNesting) return kUnbounded;
  state.ExpandedSizes[entity] = kUnbounded;  // a loop back here counts as unbounded
  unsigned long long size = 0;
  const char* text = reinterpret_cast<const char*>(entity->content);
  for (const char* at = text; *at != 0; ++at) {
    if (*at != '&' || at[1] == '#') {
      ++size;
      continue;
    }
    const char* end = std::strchr(at, ';');
    if (end == nullptr) break;
    std::string name(at + 1, end);
    const xmlChar* key = reinterpret_cast<const xmlChar*>(name.c_str());
    const xmlEntity* inner = xmlGetPredefinedEntity(key);
    if (inner == nullptr && state.Main->myDoc != nullptr) inner = xmlGetDocEntity(state.Main->myDoc, key);
    size = SaturatingAdd(size, inner != nullptr ? ExpandedSize(state, inner, nesting + 1)
                                                : static_cast<unsigned long long>(end - at + 1));
    at = end;
  }
  state.ExpandedSizes[entity] = size;
  return size;
}

xmlEntity* GuardedGetEntity(void* context, const xmlChar* name) noexcept {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  ParseState* state = StateOf(context);
  if (state->Stopped) {
    // A non-well-formed context keeps the parser from looking the entity up
    // by itself behind this callback's back.
    ctxt->wellFormed = 0;
    return nullptr;
  }
  xmlEntity* entity = state->LookUp(context, name);
  if (entity == nullptr) return nullptr;
  try {
    ++state->Lookups;
    state->ExpandedBytes = SaturatingAdd(state->ExpandedBytes, ExpandedSize(*state, entity, 0));
  } catch (...) {
    state->Abort(ctxt);
    return nullptr;
  }
  if (state->Lookups > state->MaxLookups || state->ExpandedBytes > state->MaxExpandedBytes) {
    state->Stop(ctxt, "Entity references expand beyond the allowed size");
    return nullptr;
  }
  return entity;
}

std::string Str1(const xmlError& error) { return error.str1 != nullptr ? error.str1 : ""; }

// libxml2's errors whose wording or weight changed after 2.9: what the
// program says for each, by its code, whichever release it runs with. Later
// releases report an unknown encoding and an entity left undeclared beside an
// external DTD as mere warnings; report bad UTF-8, and bytes the encoding
// cannot convert, under a code of their own where 2.9 named the bytes; name a
// character XML does not allow by where it stands ("PCDATA invalid Char
// value", "invalid character in attribute value"...) where 2.9 named its code
// point; and name a sequence cut short by the end of the text, which 2.9 took
// for the end of the text (int1 holds its first byte).
enum class FromBytes {
  No,         // the rule's text
  Anywhere,   // what the text's first faulty bytes make
  OnTheLine,  // the same when those bytes are on the error's line, else libxml2's text
};

struct ErrorRule {
  int Code;
  int Domain;        // -1: any
  bool AlwaysFails;  // even when the release reports it as a warning
  bool (*Applies)(const xmlError&);
  FromBytes Bytes;
  std::string (*Text)(const xmlError&);
};

constexpr ErrorRule kErrorRules[] = {
    {XML_ERR_UNSUPPORTED_ENCODING, -1, true, nullptr, FromBytes::No,
     [](const xmlError& e) { return "Unsupported encoding " + Str1(e); }},
    {XML_WAR_UNDECLARED_ENTITY, -1, true, nullptr, FromBytes::No,
     [](const xmlError& e) { return "Entity '" + Str1(e) + "' not defined"; }},
    {XML_ERR_INVALID_ENCODING, XML_FROM_IO, false, nullptr, FromBytes::Anywhere, nullptr},
    {XML_ERR_INVALID_CHAR, XML_FROM_PARSER, false, [](const xmlError& e) { return e.int1 >= 0x80 && e.int1 <= 0xFF; },
     FromBytes::No, [](const xmlError&) { return std::string(detail::kCutSequenceReason); }},
    {XML_ERR_INVALID_CHAR, XML_FROM_PARSER, false, nullptr, FromBytes::OnTheLine, nullptr},
};

const ErrorRule* RuleFor(const xmlError& error) {
  for (const ErrorRule& rule : kErrorRules) {
    if (rule.Code == error.code && (rule.Domain < 0 || rule.Domain == error.domain) &&
        (rule.Applies == nullptr || rule.Applies(error))) {
      return &rule;
    }
  }
  return nullptr;
}

// Errors of the text itself fail the load; validity complaints (such as a
// repeated xml:id) do not, since nothing is validated.
void RecordError(ParseState* state, const xmlError* error) noexcept {
  if (state == nullptr || error == nullptr) return;
  const ErrorRule* rule = RuleFor(*error);
  // An undeclared entity in the type declaration's own values stays a warning.
  const auto* ctxt = error->domain == XML_FROM_PARSER ? static_cast<const xmlParserCtxt*>(error->ctxt) : nullptr;
  bool fails = rule != nullptr &&
               (error->level >= XML_ERR_ERROR || (rule->AlwaysFails && (ctxt == nullptr || ctxt->inSubset == 0)));
  if (fails) {
    if (state->Failed) return;
    try {
      state->Record(rule->Text != nullptr ? rule->Text(*error).c_str() : error->message, error->line);
      state->InvalidBytes = rule->Bytes != FromBytes::No;
      state->BytesOnErrorLine = rule->Bytes == FromBytes::OnTheLine;
    } catch (...) {
      state->Record(error->message, error->line);
    }
    return;
  }
  if (error->level < XML_ERR_ERROR) return;
  switch (error->domain) {
    case XML_FROM_PARSER:
    case XML_FROM_NAMESPACE:
    case XML_FROM_IO:
    case XML_FROM_I18N:
    case XML_FROM_MEMORY: state->Record(error->message, error->line); break;
    default: break;
  }
}

// libxml2 2.12 made the error a structured-error handler receives const.
#if LIBXML_VERSION >= 21200
using HandedError = const xmlError;
#else
using HandedError = xmlError;
#endif

void OnParserError(void* context, HandedError* error) noexcept { RecordError(StateOf(context), error); }

// Errors that libxml2 raises without a parser context, such as a failed
// encoding conversion.
void OnLooseError(void* state, HandedError* error) noexcept { RecordError(static_cast<ParseState*>(state), error); }

// Routes this thread's loose errors to the parse at hand for as long as it runs.
class LooseErrorScope {
 public:
  explicit LooseErrorScope(ParseState* state) { xmlSetStructuredErrorFunc(state, OnLooseError); }
  ~LooseErrorScope() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  LooseErrorScope(const LooseErrorScope&) = delete;
  LooseErrorScope& operator=(const LooseErrorScope&) = delete;
};

int ReadFeed(void* context, char* buffer, int length) noexcept {
  return static_cast<detail::TextFeed*>(context)->Read(buffer, length);
}

int CloseFeed(void*) noexcept { return 0; }  // the descriptor belongs to the loader

struct ParserFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using Parser = std::unique_ptr<xmlParserCtxt, ParserFree>;

// The file a document loads from, open for reading; its failures name the
// file.
class FileToLoad {
 public:
  explicit FileToLoad(const std::string& path) : path_(path) {
    sys::Result<sys::File> opened = sys::File::OpenForReading(path);
    if (!opened) Fail("Cannot open file", opened.Error());
    file_ = std::move(opened).Value();
    sys::Result<sys::FileFacts> facts = file_.Describe();
    if (!facts) Fail("Cannot open file", facts.Error());
    facts_ = facts.Value();
    if (facts_.Folder) Fail("Cannot open file", sys::SystemError(sys::ErrorKind::IsAFolder));
  }

  sys::File& Opened() { return file_; }
  // The size of a regular file; 0 for anything else (a pipe, say).
  std::size_t Size() const { return facts_.Regular ? static_cast<std::size_t>(facts_.Size) : 0; }
  bool Regular() const { return facts_.Regular; }

  // Up to `limit` bytes from the current position.
  std::string Read(std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
      sys::Result<std::size_t> n = file_.ReadSome(bytes.data() + got, limit - got);
      if (!n) Fail("Cannot read file", n.Error());
      if (n.Value() == 0) break;
      got += n.Value();
    }
    bytes.resize(got);
    return bytes;
  }

  // The text of a failed book, for the excerpt of its faulty line: the whole
  // file again from its start, or only the head already read when the file
  // cannot be read again (a pipe) or was never parsed.
  std::string TextForExcerpt(const std::string& head, bool parsed) {
    if (!parsed || !Regular() || !file_.Rewind()) return head;
    return Read(Size());
  }

  [[noreturn]] void Fail(const char* what, const sys::SystemError& error) const {
    throw IoError(std::string(what) + " \"" + path_ + "\". " + error.Message());
  }

 private:
  std::string path_;
  sys::File file_;
  sys::FileFacts facts_;
};

// Texts whose form and declaration contradict each other fail before they
// are parsed, as libxml2 2.9 has them fail (later releases read some of them):
// - read as 8-bit, a declaration naming UTF-16: 2.9 refuses it;
// - UTF-16 by its form, a declaration naming an 8-bit encoding: 2.9 reads on
//   in that encoding and fails right after the declaration (what it says then
//   depends on the encoding and on where its buffers end; here, what it says
//   for a declaration followed by a line break), or on an encoding it does not
//   know.
// Only for a text whose encoding the caller did not name.
bool RefusedBeforeParsing(std::string_view head, const detail::SourceForm& form, ParseState& state) {
  const std::string declared = AsciiUpper(form.DeclaredEncoding);
  if (!form.Utf16 && (declared == "UTF-16" || declared == "UTF16")) {
    state.Record("Document labelled UTF-16 but has UTF-8 content", 1);
    return true;
  }
  int line = detail::Utf16DeclaredOtherwise(head, form);
  if (line == 0) return false;
  if (xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(form.DeclaredEncoding.c_str())) {
    xmlCharEncCloseFunc(handler);
    state.Record("Start tag expected, '<' not found", line);
  } else {
    state.Record(("Unsupported encoding " + form.DeclaredEncoding).c_str(), 1);
  }
  return true;
}

[[noreturn]] void ThrowParseError(std::string_view bytes, const detail::SourceForm& form, const char* forced,
                                  const ParseState& state) {
  std::string reason = state.Failed ? state.Reason : "Document is not well-formed";
  if (state.InvalidBytes) {
    int line = 0;
    std::optional<std::string> bad = detail::ReadsAsUtf8(form, forced)
                                         ? detail::InvalidUtf8Reason(bytes, &line)
                                         : detail::ConversionFailureReason(bytes, form, forced);
    if (bad && (!state.BytesOnErrorLine || line == state.Line)) reason = *bad;
  }
  std::string excerpt = detail::LineExcerpt(bytes, state.Line, form, forced, kExcerptCharacters);
  throw XmlParseError(reason + "\nLine: " + std::to_string(state.Line) + "\n" + excerpt);
}

// How the document goes back to bytes: the declaration it had, in the
// encoding it names, with the byte-order mark it had when that still fits.
detail::SaveForm SaveFormFor(const detail::SourceForm& form, const xmlDoc* parsed) {
  using Mark = detail::SourceForm::Mark;
  detail::SaveForm save;
  save.Declaration = form.Declaration;
  save.DeclaredEncoding = form.DeclaredEncoding;
  if (parsed->version != nullptr) save.Version = reinterpret_cast<const char*>(parsed->version);
  save.Standalone = parsed->standalone;
  if (!form.Declaration) return save;  // UTF-8, without a declaration
  if (form.Utf16) {
    save.OutputEncoding = form.BigEndian ? "UTF-16BE" : "UTF-16LE";
    if (form.ByteOrderMark == Mark::Utf16LE) save.ByteOrderMark = "\xFF\xFE";
    if (form.ByteOrderMark == Mark::Utf16BE) save.ByteOrderMark = "\xFE\xFF";
    return save;
  }
  if (!form.DeclaredEncoding.empty()) save.OutputEncoding = form.DeclaredEncoding;
  bool utf8 = xmlParseCharEncoding(save.OutputEncoding.c_str()) == XML_CHAR_ENCODING_UTF8;
  if (utf8 && form.ByteOrderMark == Mark::Utf8) save.ByteOrderMark = "\xEF\xBB\xBF";
  return save;
}

bool HasRootElement(const detail::Tree& tree) {
  for (detail::Index child = tree.Node(detail::kDocumentNode).FirstChild; child != detail::kNone;
       child = tree.Node(child).Next) {
    if (tree.IsElement(child)) return true;
  }
  return false;
}

// Parses the text the feed serves into the tree, with the guards in place.
// Returns libxml2's document, which holds the type declaration and its
// entities, or nothing when the text is not well-formed (the state says
// why). A failure of our own code is raised again here.
detail::EntityHolder GuardedParse(detail::TextFeed& feed, std::size_t size, const char* encoding, ParseState& state) {
  Parser ctxt(xmlCreateIOParserCtxt(nullptr, nullptr, ReadFeed, CloseFeed, &feed, XML_CHAR_ENCODING_NONE));
  if (!ctxt) throw std::bad_alloc();
  state.Main = ctxt.get();
  state.MaxLookups = 1000000ULL + size;
  state.MaxExpandedBytes = (16ULL << 20) + 8ULL * size;
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_COMPACT | XML_PARSE_NOERROR |
                                    XML_PARSE_NOWARNING | (encoding != nullptr ? XML_PARSE_IGNORE_ENC : 0));
#if LIBXML_VERSION >= 21100
  // Releases since 2.11 bound entity expansion by a ratio even under
  // XML_PARSE_HUGE; ours is the bound that decides.
  xmlCtxtSetMaxAmplification(ctxt.get(), UINT_MAX);
#endif
  ctxt->_private = &state;
  xmlSAXHandler& sax = *ctxt->sax;
  detail::InstallBuilder(sax);
  state.LookUp = sax.getEntity;
  sax.getEntity = GuardedGetEntity;
  sax.serror = OnParserError;
  if (encoding != nullptr) {
    xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(encoding);
    if (handler == nullptr) {
      state.Record((std::string("Unsupported encoding ") + encoding).c_str(), 1);
      return nullptr;
    }
    xmlSwitchToEncoding(ctxt.get(), handler);
    ctxt->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding));
  }
  {
    LooseErrorScope loose(&state);
    xmlParseDocument(ctxt.get());
  }
  detail::EntityHolder holder(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  if (state.Exception) std::rethrow_exception(state.Exception);
  state.Builder.EndText();
  if (feed.TagOverBound()) {
    state.Failed = false;
    std::string reason =
        "Too many attributes in one start tag: more than " + std::to_string(detail::kMaxAttributesPerTag);
    state.Record(reason.c_str(), feed.TagLine());
    return nullptr;
  }
  bool wellFormed = ctxt->wellFormed != 0 && ctxt->nsWellFormed != 0 && !state.Failed;
  if (!wellFormed || !holder) return nullptr;
  return holder;
}

}  // namespace

template <typename Loading>
void Document::Reload(const Loading& loading) {
  ReleaseMemory();
  try {
    loading();
  } catch (...) {
    Free();
    throw;
  }
}

void Document::LoadFromFile(const std::string& path) {
  Reload([&] { LoadFile(path); });
}

void Document::LoadFromBytes(std::string_view bytes) {
  Reload([&] { Load(bytes, nullptr); });
}

void Document::LoadFromBytes(std::string_view bytes, const char* encoding) {
  Reload([&] { Load(bytes, encoding); });
}

// The tree is emptied before a failure is raised, so that a large one is
// not held while the text is read again for the excerpt.
void Document::LoadFile(const std::string& path) {
  detail::EnsureLibxml();
  FileToLoad file(path);
  // The head names the encoding and holds the declaration; the parser reads
  // the rest in pieces.
  std::string head = file.Read(4096);
  detail::SourceForm form = detail::ReadSourceForm(head);
  detail::TextFeed feed(head, &file.Opened(), form.Utf16, form.BigEndian);
  ParseState state(*tree_, keepsBlankText_);
  detail::EntityHolder parsed;
  bool tried = false;
  if (head.empty()) {
    state.Record("Document is empty", 1);
  } else if (file.Regular() && file.Size() > static_cast<std::size_t>(INT_MAX) * 64ULL) {
    state.Record("Document is too large", 1);
  } else if (RefusedBeforeParsing(head, form, state)) {
    tried = true;  // the excerpt comes from the whole text, as for a text that was parsed
  } else {
    parsed = GuardedParse(feed, std::max(file.Size(), head.size()), nullptr, state);
    tried = true;
  }
  if (feed.ReadError()) {
    Free();
    file.Fail("Cannot read file", *feed.ReadError());
  }
  if (!parsed || !HasRootElement(*tree_)) {
    Free();
    // Only a text that fails is read whole, for the excerpt of its faulty line.
    ThrowParseError(file.TextForExcerpt(head, tried), form, nullptr, state);
  }
  tree_->SetEntities(std::move(parsed));
  Adopt(SaveFormFor(form, tree_->Entities()));
}

void Document::Load(std::string_view bytes, const char* encoding) {
  detail::EnsureLibxml();
  detail::SourceForm form = detail::ReadSourceForm(bytes);
  ParseState state(*tree_, keepsBlankText_);
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    state.Record(bytes.empty() ? "Document is empty" : "Document is too large", 1);
    ThrowParseError(bytes, form, encoding, state);
  }
  if (encoding == nullptr && RefusedBeforeParsing(bytes, form, state)) ThrowParseError(bytes, form, encoding, state);
  detail::TextFeed feed(bytes, nullptr, encoding == nullptr && form.Utf16, form.BigEndian);
  detail::EntityHolder parsed = GuardedParse(feed, bytes.size(), encoding, state);
  if (!parsed || !HasRootElement(*tree_)) {
    Free();
    ThrowParseError(bytes, form, encoding, state);
  }
  tree_->SetEntities(std::move(parsed));
  Adopt(SaveFormFor(form, tree_->Entities()));
}

void Document::Adopt(detail::SaveForm form) {
  saveForm_ = std::move(form);
  // The entities' declarations are written in the encoding the document is
  // saved in.
  xmlDoc* entities = tree_->Entities();
  if (entities->encoding != nullptr) xmlFree(const_cast<xmlChar*>(entities->encoding));
  entities->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(saveForm_.OutputEncoding.c_str()));
  loaded_ = true;
  modified_ = false;
}

}  // namespace inkweave::xml
