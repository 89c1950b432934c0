// Loading: reading the file, parsing it safely, and reporting what is wrong
// with a text that is not well-formed.
#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>
#include <utility>

#include "platform/exceptions.h"
#include "platform/fs.h"
#include "platform/xml_internal.h"

namespace inkweave::xml {

namespace {

constexpr std::size_t kExcerptCharacters = 40;

constexpr int kMaxDepth = 2048;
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
struct ParseState {
  xmlParserCtxt* main = nullptr;
  getEntitySAXFunc lookUp = nullptr;
  startElementNsSAX2Func startElement = nullptr;
  endElementNsSAX2Func endElement = nullptr;
  std::unordered_map<const xmlEntity*, unsigned long long> expandedSizes;
  unsigned long long lookups = 0;
  unsigned long long expandedBytes = 0;
  unsigned long long maxLookups = 0;
  unsigned long long maxExpandedBytes = 0;
  bool stopped = false;
  bool failed = false;
  std::string reason;
  int line = 0;

  void Record(const char* message, int where) {
    if (failed) return;
    failed = true;
    reason = message != nullptr ? message : "";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    // Some reasons run over two lines; the message keeps them on one.
    for (char& c : reason) {
      if (c == '\n' || c == '\r') c = ' ';
    }
    line = where > 0 ? where : (main != nullptr && main->input != nullptr ? main->input->line : 0);
  }

  void Stop(xmlParserCtxt* ctxt, const std::string& message) {
    Record(message.c_str(), 0);
    stopped = true;
    ctxt->wellFormed = 0;
    xmlStopParser(ctxt);
  }
};

ParseState* StateOf(void* context) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  return ctxt != nullptr ? static_cast<ParseState*>(ctxt->_private) : nullptr;
}

unsigned long long SaturatingAdd(unsigned long long a, unsigned long long b) {
  return a + b >= kUnbounded ? kUnbounded : a + b;
}

// The size of the entity's text with every entity it refers to expanded in
// turn; kUnbounded for a loop or nesting beyond the limit.
unsigned long long ExpandedSize(ParseState& state, const xmlEntity* entity, int nesting) {
  if (auto known = state.expandedSizes.find(entity); known != state.expandedSizes.end()) return known->second;
  if (entity->content == nullptr) return 0;  // external: never read
  if (nesting > kMaxEntityNesting) return kUnbounded;
  state.expandedSizes[entity] = kUnbounded;  // a loop back here counts as unbounded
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
    if (inner == nullptr && state.main->myDoc != nullptr) inner = xmlGetDocEntity(state.main->myDoc, key);
    size = SaturatingAdd(size, inner != nullptr ? ExpandedSize(state, inner, nesting + 1)
                                                      : static_cast<unsigned long long>(end - at + 1));
    at = end;
  }
  state.expandedSizes[entity] = size;
  return size;
}

xmlEntity* GuardedGetEntity(void* context, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  ParseState* state = StateOf(context);
  if (state->stopped) {
    // A non-well-formed context keeps the parser from looking the entity up
    // by itself behind this callback's back.
    ctxt->wellFormed = 0;
    return nullptr;
  }
  xmlEntity* entity = state->lookUp(context, name);
  if (entity == nullptr) return nullptr;
  ++state->lookups;
  state->expandedBytes = SaturatingAdd(state->expandedBytes, ExpandedSize(*state, entity, 0));
  if (state->lookups > state->maxLookups || state->expandedBytes > state->maxExpandedBytes) {
    state->Stop(ctxt, "Entity references expand beyond the allowed size");
    return nullptr;
  }
  return entity;
}

void GuardedStartElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                         int namespaceCount, const xmlChar** namespaces, int attributeCount, int defaulted,
                         const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  ParseState* state = StateOf(context);
  if (ctxt->nameNr >= kMaxDepth) {
    state->Stop(ctxt, "Excessive depth in document: elements nested more than " + std::to_string(kMaxDepth) +
                          " levels deep");
    return;
  }
  // The text before this tag is complete: layout text goes at once, so it
  // never adds to the memory a large book needs.
  detail::DropFinishedBlankText(ctxt->node);
  state->startElement(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaulted,
                      attributes);
}

void DroppingEndElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri) {
  auto* ctxt = static_cast<xmlParserCtxt*>(context);
  detail::DropFinishedBlankText(ctxt->node);
  StateOf(context)->endElement(context, localname, prefix, uri);
}

// Errors of the text itself fail the load; validity complaints (such as a
// repeated xml:id) do not, since nothing is validated.
void RecordError(ParseState* state, const xmlError* error) {
  if (state == nullptr || error == nullptr || error->level < XML_ERR_ERROR) return;
  switch (error->domain) {
    case XML_FROM_PARSER:
    case XML_FROM_NAMESPACE:
    case XML_FROM_IO:
    case XML_FROM_I18N:
    case XML_FROM_MEMORY:
      state->Record(error->message, error->line);
      break;
    default:
      break;
  }
}

void OnParserError(void* context, xmlError* error) { RecordError(StateOf(context), error); }

// Errors that libxml2 raises without a parser context, such as a failed
// encoding conversion.
void OnLooseError(void* state, xmlError* error) { RecordError(static_cast<ParseState*>(state), error); }

// Routes loose errors to the parse at hand for as long as it runs.
class LooseErrorScope {
 public:
  explicit LooseErrorScope(ParseState* state) { xmlSetStructuredErrorFunc(state, OnLooseError); }
  ~LooseErrorScope() { xmlSetStructuredErrorFunc(nullptr, nullptr); }
  LooseErrorScope(const LooseErrorScope&) = delete;
  LooseErrorScope& operator=(const LooseErrorScope&) = delete;
};

// Serves a file to the parser in pieces: the head already read, then the rest
// straight from the descriptor, so the whole text is never held in memory.
struct FileFeed {
  int fd = -1;
  std::string head;
  std::size_t served = 0;
  int error = 0;
};

int ReadFeed(void* context, char* buffer, int length) {
  auto* feed = static_cast<FileFeed*>(context);
  if (length <= 0) return 0;
  if (feed->served < feed->head.size()) {
    std::size_t count = std::min(static_cast<std::size_t>(length), feed->head.size() - feed->served);
    std::memcpy(buffer, feed->head.data() + feed->served, count);
    feed->served += count;
    return static_cast<int>(count);
  }
  for (;;) {
    ssize_t got = ::read(feed->fd, buffer, static_cast<std::size_t>(length));
    if (got >= 0) return static_cast<int>(got);
    if (errno == EINTR) continue;
    feed->error = errno;
    return -1;
  }
}

int CloseFeed(void*) { return 0; }  // the descriptor belongs to the loader

// An open file, closed when the object goes.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (fd_ < 0) Fail("Cannot open file", errno);
    int error = ::fstat(fd_, &stat_) != 0 ? errno : S_ISDIR(stat_.st_mode) ? EISDIR : 0;
    if (error != 0) {
      ::close(fd_);
      Fail("Cannot open file", error);
    }
  }
  ~OpenFile() { ::close(fd_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;

  int Fd() const { return fd_; }
  // The size of a regular file; 0 for anything else (a pipe, say).
  std::size_t Size() const { return S_ISREG(stat_.st_mode) ? static_cast<std::size_t>(stat_.st_size) : 0; }
  bool Regular() const { return S_ISREG(stat_.st_mode); }

  // Up to `limit` bytes from the current position.
  std::string Read(std::size_t limit) {
    std::string bytes(limit, '\0');
    std::size_t got = 0;
    while (got < limit) {
      ssize_t n = ::read(fd_, bytes.data() + got, limit - got);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        Fail("Cannot read file", errno);
      }
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
  }

  // The text of a failed book, for the excerpt of its faulty line: the whole
  // file again from its start, or only the head already read when the file
  // cannot be read again (a pipe) or was never parsed.
  std::string TextForExcerpt(const std::string& head, bool parsed) {
    if (!parsed || !Regular() || ::lseek(fd_, 0, SEEK_SET) != 0) return head;
    return Read(Size());
  }

  [[noreturn]] void Fail(const char* what, int error) const {
    throw EInOutError(std::string(what) + " \"" + path_ + "\". " + fs::SystemErrorText(error));
  }

 private:
  std::string path_;
  int fd_;
  struct stat stat_ {};
};

[[noreturn]] void ThrowParseError(std::string_view bytes, const detail::SourceForm& form, const char* forced,
                                  const ParseState& state) {
  std::string reason = state.failed ? state.reason : "Document is not well-formed";
  std::string excerpt = detail::LineExcerpt(bytes, state.line, form, forced, kExcerptCharacters);
  throw EDOMParseError(reason + "\nLine: " + std::to_string(state.line) + "\n" + excerpt);
}

// How the document goes back to bytes: the declaration it had, in the
// encoding it names, with the byte-order mark it had when that still fits.
detail::SaveForm SaveFormFor(const detail::SourceForm& form) {
  using Mark = detail::SourceForm::Mark;
  detail::SaveForm save;
  save.declaration = form.declaration;
  save.declaredEncoding = form.declaredEncoding;
  if (!form.declaration) return save;  // UTF-8, without a declaration
  if (form.utf16) {
    save.outputEncoding = form.bigEndian ? "UTF-16BE" : "UTF-16LE";
    if (form.byteOrderMark == Mark::Utf16LE) save.byteOrderMark = "\xFF\xFE";
    if (form.byteOrderMark == Mark::Utf16BE) save.byteOrderMark = "\xFE\xFF";
    return save;
  }
  if (!form.declaredEncoding.empty()) save.outputEncoding = form.declaredEncoding;
  bool utf8 = xmlParseCharEncoding(save.outputEncoding.c_str()) == XML_CHAR_ENCODING_UTF8;
  if (utf8 && form.byteOrderMark == Mark::Utf8) save.byteOrderMark = "\xEF\xBB\xBF";
  return save;
}

// The parser with the guards in place, run to the end. Returns the document,
// or nullptr when the text is not well-formed (the state says why). Frees the
// parser in every case.
xmlDoc* GuardedParse(xmlParserCtxt* ctxt, std::size_t size, const char* encoding, ParseState& state) {
  state.main = ctxt;
  state.maxLookups = 1000000ULL + size;
  state.maxExpandedBytes = (16ULL << 20) + 8ULL * size;
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_COMPACT | XML_PARSE_NOERROR |
                              XML_PARSE_NOWARNING | (encoding != nullptr ? XML_PARSE_IGNORE_ENC : 0));
  ctxt->_private = &state;
  state.lookUp = ctxt->sax->getEntity;
  ctxt->sax->getEntity = GuardedGetEntity;
  state.startElement = ctxt->sax->startElementNs;
  ctxt->sax->startElementNs = GuardedStartElement;
  state.endElement = ctxt->sax->endElementNs;
  ctxt->sax->endElementNs = DroppingEndElement;
  ctxt->sax->serror = OnParserError;
  if (encoding != nullptr) {
    xmlCharEncodingHandler* handler = xmlFindCharEncodingHandler(encoding);
    if (handler == nullptr) {
      xmlFreeParserCtxt(ctxt);
      state.Record((std::string("Unsupported encoding ") + encoding).c_str(), 1);
      return nullptr;
    }
    xmlSwitchToEncoding(ctxt, handler);
    ctxt->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(encoding));
  }
  {
    LooseErrorScope loose(&state);
    xmlParseDocument(ctxt);
  }
  bool wellFormed = ctxt->wellFormed != 0 && ctxt->nsWellFormed != 0 && !state.failed;
  xmlDoc* doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  if (!wellFormed || doc == nullptr || xmlDocGetRootElement(doc) == nullptr) {
    if (doc != nullptr) xmlFreeDoc(doc);
    return nullptr;
  }
  return doc;
}

}  // namespace

void Document::LoadFromFile(const std::string& path) {
  Free();
  detail::EnsureLibxml();
  OpenFile file(path);
  // The head names the encoding and holds the declaration; the parser reads
  // the rest in pieces.
  FileFeed feed;
  feed.fd = file.Fd();
  feed.head = file.Read(4096);
  detail::SourceForm form = detail::ReadSourceForm(feed.head);
  ParseState state;
  xmlDoc* doc = nullptr;
  bool parsed = false;
  if (feed.head.empty()) {
    state.Record("Document is empty", 1);
  } else if (file.Regular() && file.Size() > static_cast<std::size_t>(INT_MAX) * 64ULL) {
    state.Record("Document is too large", 1);
  } else {
    xmlParserCtxt* ctxt =
        xmlCreateIOParserCtxt(nullptr, nullptr, ReadFeed, CloseFeed, &feed, XML_CHAR_ENCODING_NONE);
    if (ctxt == nullptr) throw std::bad_alloc();
    doc = GuardedParse(ctxt, std::max(file.Size(), feed.head.size()), nullptr, state);
    parsed = true;
  }
  if (feed.error != 0) {
    if (doc != nullptr) xmlFreeDoc(doc);
    file.Fail("Cannot read file", feed.error);
  }
  // Only a text that fails is read whole, for the excerpt of its faulty line.
  if (doc == nullptr) ThrowParseError(file.TextForExcerpt(feed.head, parsed), form, nullptr, state);
  Adopt(doc, SaveFormFor(form));
}

void Document::LoadFromBytes(std::string_view bytes) {
  Free();
  Load(bytes, nullptr);
}

void Document::LoadFromBytes(std::string_view bytes, const char* encoding) {
  Free();
  Load(bytes, encoding);
}

void Document::Load(std::string_view bytes, const char* encoding) {
  detail::EnsureLibxml();
  detail::SourceForm form = detail::ReadSourceForm(bytes);
  ParseState state;
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    state.Record(bytes.empty() ? "Document is empty" : "Document is too large", 1);
    ThrowParseError(bytes, form, encoding, state);
  }
  xmlParserCtxt* ctxt = xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size()));
  if (ctxt == nullptr) throw std::bad_alloc();
  xmlDoc* doc = GuardedParse(ctxt, bytes.size(), encoding, state);
  if (doc == nullptr) ThrowParseError(bytes, form, encoding, state);
  Adopt(doc, SaveFormFor(form));
}

void Document::Adopt(xmlDoc* doc, detail::SaveForm form) {
  detail::DropBlankText(doc);
  saveForm_ = std::move(form);
  // Serialization escapes every non-ASCII character of an attribute when the
  // document names no encoding, so it always names the one it is saved in.
  if (doc->encoding != nullptr) xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>(saveForm_.outputEncoding.c_str()));
  doc_ = doc;
  modified_ = false;
}

}  // namespace inkweave::xml
