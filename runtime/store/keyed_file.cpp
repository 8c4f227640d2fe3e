#include "runtime/store/keyed_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/base/text.h"
#include "runtime/store/background.h"
#include "runtime/store/keyed_file_internal.h"

namespace rt {

// ---- errors ----------------------------------------------------------------

namespace {
thread_local int g_error = 0;
}  // namespace

void setError(int code) { g_error = code; }

int errorCode() { return g_error; }
std::string_view errorText() { return errorTextOf(g_error); }

// ---- KeyedFile -------------------------------------------------------------------

// A declaration that does not fit the file format, or a record buffer bound
// unlike its declaration, is a fault of the program, not a file error: its
// declarations are constants checked by fitsFileFormat when it is compiled,
// and its bindings are fixed in its code, so neither can happen at run
// time. They end the program at once, never as a Status.

namespace {

std::vector<int64_t*> unitsOf(const FileDecl& d, std::initializer_list<FieldRef> fields) {
  std::vector<int64_t*> units;
  size_t i = 0;
  for (const FieldRef& f : fields) {
    if (i >= d.fields.size() || f.digits != d.fields[i].digits || f.places != d.fields[i].places) {
      std::fprintf(stderr, "%.*s: field %zu is not of its declared width\n",
                   static_cast<int>(d.dataName.size()), d.dataName.data(), i + 1);
      std::abort();
    }
    units.push_back(f.units);
    ++i;
  }
  return units;
}

}  // namespace

KeyedFile::KeyedFile(const FileDecl& decl) : decl_(decl), env_(Env::posix()), dir_(".") {
  // Declarations are the program's own: one that does not fit is its fault.
  if (!fitsFileFormat(decl_)) {
    std::fprintf(stderr, "%.*s: declaration does not fit the file format\n",
                 static_cast<int>(decl_.dataName.size()), decl_.dataName.data());
    std::abort();
  }
}

void KeyedFile::bind(std::initializer_list<FieldRef> fields) { bind(unitsOf(decl_, fields)); }

void KeyedFile::bind(std::vector<int64_t*> fields) {
  if (fields.size() != decl_.fields.size()) {
    std::fprintf(stderr, "%.*s: %zu fields bound, %zu declared\n",
                 static_cast<int>(decl_.dataName.size()), decl_.dataName.data(), fields.size(),
                 decl_.fields.size());
    std::abort();
  }
  fields_ = std::move(fields);
}

KeyedFile::~KeyedFile() { close(); }

void KeyedFile::setLocation(Env* env, std::string directory) {
  close();
  env_ = env;
  dir_ = std::move(directory);
}

bool KeyedFile::isOpen() const { return impl_ && impl_->data; }

void KeyedFile::setKeyHandOver(double seconds) {
  keyHandOver_ = seconds;
  if (impl_) impl_->handOver.setAfter(seconds);
}

// ---- open, create, build, close ------------------------------------------------

namespace {

// Whether the key files were closed cleanly with this exact state of the
// data file, agree with each other on it, and fit it.
bool keysAgree(const KeyedFile::Impl& m) {
  const KeyHeader& first = m.trees[0]->header();
  for (const auto& t : m.trees) {
    const KeyHeader& kh = t->header();
    if (!stampedWith(kh, m.state) || kh.maxSeq != first.maxSeq || kh.slotCount != first.slotCount ||
        kh.freeRecord != first.freeRecord || kh.liveRecords != first.liveRecords ||
        kh.pageCount == 0)
      return false;
  }
  return first.slotCount <= m.allocatedSlots && first.freeRecord <= first.slotCount &&
         first.liveRecords <= first.slotCount &&
         (m.state.history == 0 || first.slotCount == m.state.end);
}

// Ends the operation on `name`, a file of m that is no regular file, with
// the report of `code` (36, 38) and what the user can do about it.
[[noreturn]] void notAFile(const KeyedFile::Impl& m, int code, int err, const std::string& name) {
  fatalError(code, err, name, capitalised(notAFileAdvice(m.decl, name) + "."));
}

// The key files of the open data file, opened in `mode` into m.trees: 0
// when all are present, sound, of this declaration, closed cleanly with
// this exact state of the data file and agreeing on it; else the code OPEN
// ends in (46 to rebuild them, 38 damaged, 27, 5, 4). One the system would
// not read, or that is no regular file, is fatal.
int openKeyTrees(KeyedFile::Impl& m, OpenMode mode) {
  const FileDecl& decl = m.decl;
  for (size_t k = 0; k < decl.keys.size(); ++k) {
    std::string name = keyFileName(decl, static_cast<int>(k));
    std::unique_ptr<File> f;
    if (int e = m.env->open(m.path(name), mode, &f)) {
      if (e == ENOENT) return kKeyFileMustBeRebuilt;
      if (isNotRegularFile(e)) notAFile(m, kInvalidKeyFile, e, name);
      return openFailure(e, name).code();
    }
    auto tree = std::make_unique<KeyTree>(std::move(f), name, m.entryLens[k]);
    if (mode == OpenMode::kReadOnly) tree->setMarkDamaged(false);
    if (Status s = tree->load(); !s.ok()) {
      if (s.code() == kDiskError) fatalError(s);
      return s.code();
    }
    if (!sameDeclaration(tree->header(), declaredHeader(decl, k, m.entryLens[k])))
      return kDataFileMismatch;
    m.trees.push_back(std::move(tree));
  }
  if (!keysAgree(m)) return kKeyFileMustBeRebuilt;
  // Trees of this state whose own shape does not fit their file are damaged.
  for (auto& t : m.trees) {
    if (Status s = t->checkShape(); !s.ok()) {
      if (s.code() == kDiskError) fatalError(s);
      return s.code();
    }
  }
  const KeyHeader& first = m.trees[0]->header();
  m.maxSeq = first.maxSeq;
  m.slotCount = first.slotCount;
  m.freeHead = first.freeRecord;
  m.live = first.liveRecords;
  return 0;
}

}  // namespace

void KeyedFile::open() {
  bool broken = false;
  OpScope scope("ERROR IN OPEN", &broken);
  if (isOpen()) {
    setError(0);
    return;
  }
  current_ = 0;
  lastAddAll_ = Added::kNone;
  auto impl = std::make_unique<Impl>(decl_, env_, dir_);
  impl->handOver.setAfter(keyHandOver_);
  Impl& m = *impl;

  int err = env_->open(m.path(m.dataName), OpenMode::kReadWrite, &m.data);
  // Something other than a file is no data file any procedure could use.
  if (isNotRegularFile(err)) notAFile(m, kInvalidDataFile, err, m.dataName);
  if (err == EACCES || err == EPERM || err == EROFS) {
    std::unique_ptr<File> ro;
    setError(env_->open(m.path(m.dataName), OpenMode::kReadOnly, &ro) == 0 ? kReadOnly
                                                                           : kAccessDenied);
    return;
  }
  if (err) return setError(openFailure(err, m.dataName));
  if (m.data->lock() != 0) return setError(kAccessDenied);  // in use by another run

  // A data file that is not one of this program's own, or declared
  // otherwise, is not something any procedure could handle.
  if (Status s = m.readHeader(); !s.ok()) fatalError(s);
  m.allocatedSlots = m.slotsInFile();
  m.undoUnfinishedAdds();

  if (int code = openKeyTrees(m, OpenMode::kReadWrite)) return setError(code);
  m.current.assign(m.recLen, 0);
  impl_ = std::move(impl);
  setError(0);
}

void KeyedFile::openForReading() {
  bool broken = false;
  OpScope scope("ERROR IN OPEN", &broken);
  if (isOpen()) {
    setError(0);
    return;
  }
  current_ = 0;
  auto impl = std::make_unique<Impl>(decl_, env_, dir_);
  impl->handOver.setAfter(keyHandOver_);
  Impl& m = *impl;
  m.readOnly = true;

  const int err = env_->open(m.path(m.dataName), OpenMode::kReadOnly, &m.data);
  if (isNotRegularFile(err)) notAFile(m, kInvalidDataFile, err, m.dataName);
  const bool missing = err == ENOENT;
  if (missing) {
    // No bills: an empty file of this declaration, in memory.
    m.data = memoryFile();
    uint8_t h[DataHeader::kSize];
    makeHeader(decl_, h);
    makeGenCopy(1, 0, h + GenCopy::at(0));
    m.data->write(h, DataHeader::kSize, 0);
  } else if (err) {
    return setError(openFailure(err, m.dataName));
  } else if (m.data->lock() != 0) {
    return setError(kAccessDenied);  // in use by another run
  }
  if (Status s = m.readHeader(); !s.ok()) fatalError(s);
  m.allocatedSlots = m.slotsInFile();

  // Key files that OPEN would rebuild, or finds damaged, are built anew in
  // memory; so are they while an unfinished ADD of many records is in the
  // file, which OPEN would undo, and for a data file that is not there.
  const int code =
      missing || m.state.pending ? kKeyFileMustBeRebuilt : openKeyTrees(m, OpenMode::kReadOnly);
  if (code == kKeyFileMustBeRebuilt || code == kInvalidKeyFile) {
    buildKeysInMemory(m);
  } else if (code != 0) {
    return setError(code);
  }
  m.current.assign(m.recLen, 0);
  impl_ = std::move(impl);
  setError(0);
}

namespace {

// A file of a CREATE is written under this name and renamed into place once
// it is synced.
std::string createName(const std::string& name) { return name + std::string(kCreatingSuffix); }

// The files a CREATE has made so far, removed again when it fails: by a
// fatal error before its report (the program then ends without unwinding),
// or by an exception leaving create().
class CreateUndo {
 public:
  explicit CreateUndo(Env* env) : env_(env), onFatal_([this] { undo(); }) {}
  ~CreateUndo() { undo(); }
  void made(const std::string& path) { paths_.push_back(path); }
  void renamed(const std::string& from, const std::string& to) {
    std::replace(paths_.begin(), paths_.end(), from, to);
  }
  void undo() {
    for (const std::string& p : paths_) env_->remove(p);
    paths_.clear();
  }
  void keep() { paths_.clear(); }

 private:
  Env* env_;
  std::vector<std::string> paths_;
  OnFatal onFatal_;
};

}  // namespace

void KeyedFile::create() {
  bool broken = false;
  OpScope scope("ERROR IN CREATE", &broken);
  close();
  Impl m(decl_, env_, dir_);
  const std::string dataPath = m.path(m.dataName);
  // Never over an existing data file: that would lose its bills.
  {
    std::unique_ptr<File> existing;
    int err = env_->open(dataPath, OpenMode::kReadOnly, &existing);
    if (err == 0) return setError(kAccessDenied);
    if (err != ENOENT) return setError(openFailure(err, m.dataName));
  }
  // All or nothing: every file is written and synced under its temporary
  // name, the key files are renamed into place, then the data file. Until
  // the data file is there, what an earlier CREATE left is written over.
  CreateUndo undo(env_);
  auto makeFile = [&](const std::string& name) {
    const std::string tmp = m.path(createName(name));
    env_->remove(tmp);  // left by a CREATE that crashed
    undo.made(tmp);
    std::unique_ptr<File> f;
    if (int err = env_->open(tmp, OpenMode::kCreateNew, &f)) {
      const Status s = createFailure(err, name);
      if (err == EACCES || err == EPERM || err == EROFS)
        fatalError(s.code(), s.err(), s.file(),
                   "No file can be made in this directory: use one you can write to.");
      fatalError(s);
    }
    return f;
  };
  {
    std::unique_ptr<File> f = makeFile(m.dataName);
    uint8_t h[DataHeader::kSize];
    makeHeader(decl_, h);
    makeGenCopy(1, 0, h + GenCopy::at(0));
    if (int err = f->write(h, DataHeader::kSize, 0)) fatalError(kDiskError, err, m.dataName);
    if (int err = f->sync()) fatalError(kDiskError, err, m.dataName);
  }
  std::vector<std::string> keyNames;
  for (size_t k = 0; k < decl_.keys.size(); ++k) {
    std::string name = keyFileName(decl_, static_cast<int>(k));
    KeyTree tree(makeFile(name), name, m.entryLens[k]);
    KeyHeader base = declaredHeader(decl_, k, m.entryLens[k]);
    base.stamp = 1;
    base.state = kStateClean;
    tree.initEmpty(base);
    tree.writeHeader();
    tree.sync();
    keyNames.push_back(name);
  }
  // Key files without a data file are left from an earlier start: replaced.
  for (const std::string& name : keyNames) {
    const std::string from = m.path(createName(name)), to = m.path(name);
    if (int err = env_->rename(from, to)) fatalError(createFailure(err, name));
    undo.renamed(from, to);
  }
  // The key files' names are durable before the data file can appear.
  if (int err = env_->syncDir(dir_)) fatalError(kDiskError, err, m.dataName);
  const std::string from = m.path(createName(m.dataName));
  if (int err = env_->renameNoReplace(from, dataPath)) {
    if (err != EEXIST) fatalError(createFailure(err, m.dataName));
    undo.undo();  // another program's data file: its key files are rebuilt
    return setError(kAccessDenied);
  }
  undo.renamed(from, dataPath);
  if (int err = env_->syncDir(dir_)) fatalError(kDiskError, err, m.dataName);
  undo.keep();
  open();
}

void KeyedFile::close() {
  if (!impl_) return;
  bool broken = false;
  OpScope scope("ERROR IN CLOSE", &broken);
  impl_->closeTrees();
  impl_.reset();
  current_ = 0;
}

// ---- storing ----------------------------------------------------------------------

void KeyedFile::add() {
  Operation op("ERROR IN ADD", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  const size_t K = decl_.keys.size();
  std::vector<std::vector<uint8_t>> entries(K);
  std::vector<bool> has(K);
  for (size_t k = 0; k < K; ++k) {
    entries[k].assign(m.entryLens[k], 0);
    has[k] = makeEntry(decl_.keys[k], units.data(), 0, entries[k].data());
    if (has[k] && !decl_.keys[k].duplicates && valueTaken(m, k, entries[k].data(), 0))
      return setError(kDuplicateKey);
  }
  m.beginWriting();
  uint32_t rec, nextFree = 0;
  int copy = 0;
  const bool reuse = m.freeHead != 0;
  if (reuse) {
    rec = m.freeHead;
    Copy c[2];
    int cur = m.readSlot(rec, c);
    if (cur < 0 || c[cur].state != kDeleted) fatalError(kInvalidDataFile, 0, m.dataName);
    nextFree = c[cur].link;
    if (nextFree == rec || nextFree > m.slotCount) fatalError(kInvalidDataFile, 0, m.dataName);
    copy = 1 - cur;
  } else {
    rec = m.slotCount + 1;
    m.ensureAllocated(rec);
  }
  m.writeCopy(rec, copy, ++m.maxSeq, kLive, 0, bytes.data());
  m.syncWhile("ERROR IN ADD", [&] {
    for (size_t k = 0; k < K; ++k) {
      if (!has[k]) continue;
      KeyEntry::setRecord(entries[k].data(), m.entryLens[k], rec);
      m.trees[k]->insert(entries[k].data());
    }
  });
  if (reuse) {
    m.freeHead = nextFree;
  } else {
    m.slotCount = rec;
  }
  ++m.live;
  current_ = rec;
  m.current = bytes;
  setError(0);
}

namespace {

// Whether the records `fill` puts into the buffer would give a unique key a
// value twice: with a stored record, or with each other.
bool addsDuplicate(KeyedFile::Impl& m, size_t n, const std::function<void(size_t)>& fill,
                   const std::vector<int64_t*>& fields) {
  const FileDecl& d = m.decl;
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  for (size_t k = 0; k < d.keys.size(); ++k) {
    if (d.keys[k].duplicates) continue;
    const size_t L = m.entryLens[k];
    std::vector<uint8_t> values;
    size_t count = 0;
    for (size_t i = 0; i < n; ++i) {
      fill(i);
      bufferUnits(d, fields, &bytes, &units);
      values.resize((count + 1) * L);
      uint8_t* e = &values[count * L];
      if (!makeEntry(d.keys[k], units.data(), 0, e)) continue;
      if (valueTaken(m, k, e, 0)) return true;
      ++count;
    }
    // Record numbers are all 0 here: equal neighbours after sorting are
    // equal values.
    sortEntries(values, count, static_cast<int>(L));
    for (size_t i = 1; i < count; ++i)
      if (std::memcmp(&values[(i - 1) * L], &values[i * L], L) == 0) return true;
  }
  return false;
}

// The entries a key gets from the records of an addAll, in record order.
struct KeyEntries {
  std::vector<uint8_t> bytes;
  size_t count = 0;
};

// Writes the n records `fill` puts into the buffer to the slots after the
// last one, a run at a time (their second copies zeros): past the file's
// end they extend it. Returns their key entries; *last gets the last
// record's stored bytes.
std::vector<KeyEntries> writeNewSlots(KeyedFile::Impl& m, size_t n,
                                      const std::function<void(size_t)>& fill,
                                      const std::vector<int64_t*>& fields,
                                      std::vector<uint8_t>* last) {
  const FileDecl& d = m.decl;
  std::vector<KeyEntries> entries(d.keys.size());
  for (size_t k = 0; k < d.keys.size(); ++k) entries[k].bytes.resize(n * m.entryLens[k]);
  std::vector<uint8_t> run;
  std::vector<int64_t> units;
  const size_t perRun = std::max<size_t>(1, (size_t{1} << 20) / m.slotSize);
  const uint32_t first = m.batchFrom;
  for (size_t i = 0; i < n; i += perRun) {
    const size_t count = std::min(perRun, n - i);
    run.assign(count * m.slotSize, 0);
    for (size_t j = 0; j < count; ++j) {
      const uint32_t rec = first + static_cast<uint32_t>(i + j);
      fill(i + j);
      bufferUnits(d, fields, last, &units);
      m.encodeCopy(rec, ++m.maxSeq, kLive, 0, last->data(), &run[j * m.slotSize]);
      for (size_t k = 0; k < d.keys.size(); ++k) {
        KeyEntries& e = entries[k];
        const size_t L = m.entryLens[k];
        e.count += makeEntry(d.keys[k], units.data(), rec, &e.bytes[e.count * L]);
      }
    }
    m.writeBytes(m.slotOffset(first + static_cast<uint32_t>(i)), run.size(), run.data());
  }
  for (size_t k = 0; k < d.keys.size(); ++k)
    entries[k].bytes.resize(entries[k].count * m.entryLens[k]);
  return entries;
}

}  // namespace

void KeyedFile::addAll(size_t n, const std::function<void(size_t)>& fill) {
  Operation op("ERROR IN ADD", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  lastAddAll_ = Added::kNone;
  if (addsDuplicate(m, n, fill, fields_)) return setError(kDuplicateKey);
  if (n == 0) return setError(0);
  if (n > kMaxSlots - m.slotCount) fatalError(kDiskError, EFBIG, m.dataName);
  m.beginWriting();
  // The first new slot is marked in the state, durably, before any is
  // written: until the state without the mark is durable, a crash undoes
  // them all (undoUnfinishedAdds).
  m.batchFrom = m.slotCount + 1;
  m.writeState();
  m.syncData();
  const uint32_t first = m.batchFrom;
  std::vector<uint8_t> bytes;
  std::vector<KeyEntries> entries = writeNewSlots(m, n, fill, fields_, &bytes);
  // Each key's entries in key order, in one pass over its tree: the pages
  // they go to are each fetched once. An empty tree is built from them
  // whole, its leaves full.
  for (size_t k = 0; k < entries.size(); ++k) {
    const size_t L = m.entryLens[k];
    sortEntries(entries[k].bytes, entries[k].count, static_cast<int>(L));
    KeyTree& tree = *m.trees[k];
    if (tree.empty()) {
      tree.bulkLoad(tree.header(), entries[k].bytes.data(), entries[k].count);
    } else {
      tree.insertSorted(entries[k].bytes.data(), entries[k].count);
    }
    std::vector<uint8_t>().swap(entries[k].bytes);
  }
  const uint32_t last = first + static_cast<uint32_t>(n - 1);
  m.syncData();
  // The state without the mark, synced, is the point of no return: from
  // then on the records are stored whatever fails.
  const uint32_t before = m.slotCount, allocated = m.allocatedSlots;
  m.slotCount = last;
  m.allocatedSlots = std::max(m.allocatedSlots, last);
  m.batchFrom = 0;
  int err = m.putState(1 - m.stateCopy);
  if (err == 0) err = m.data->sync();
  if (err != 0) {
    // It may or may not be on the disk. Taken back by the marked state
    // again, written over the same copy: the other copy still holds the
    // mark, synced, whatever a crash leaves of this write.
    m.slotCount = before;
    m.allocatedSlots = allocated;
    m.batchFrom = first;
    const int back = m.putState(m.stateCopy);
    lastAddAll_ = back == 0 && m.data->sync() == 0 ? Added::kNone : Added::kUnknown;
    fatalError(kDiskError, err, m.dataName);
  }
  lastAddAll_ = Added::kAll;
  m.live += n;
  current_ = last;
  m.current = bytes;
  setError(0);
}

void KeyedFile::put() {
  Operation op("ERROR IN PUT", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  Copy c[2];
  std::vector<int64_t> oldUnits;
  const int cur = m.liveSlot(current_, c, &oldUnits);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  const size_t K = decl_.keys.size();
  std::vector<std::vector<uint8_t>> olds(K), news(K);
  std::vector<bool> hadOld(K), hasNew(K), changed(K);
  for (size_t k = 0; k < K; ++k) {
    olds[k].assign(m.entryLens[k], 0);
    news[k].assign(m.entryLens[k], 0);
    hadOld[k] = makeEntry(decl_.keys[k], oldUnits.data(), current_, olds[k].data());
    hasNew[k] = makeEntry(decl_.keys[k], units.data(), current_, news[k].data());
    changed[k] = hadOld[k] != hasNew[k] || olds[k] != news[k];
    if (changed[k] && hasNew[k] && !decl_.keys[k].duplicates &&
        valueTaken(m, k, news[k].data(), current_))
      return setError(kDuplicateKey);
  }
  m.beginWriting();
  m.writeCopy(current_, 1 - cur, ++m.maxSeq, kLive, 0, bytes.data());
  m.syncWhile("ERROR IN PUT", [&] {
    for (size_t k = 0; k < K; ++k) {
      if (!changed[k]) continue;
      // The old entry must be there: a key without it is damaged.
      if (hadOld[k] && !m.trees[k]->erase(olds[k].data())) m.trees[k]->damaged();
      if (hasNew[k]) m.trees[k]->insert(news[k].data());
    }
  });
  m.current = bytes;
  setError(0);
}

void KeyedFile::erase() {
  Operation op("ERROR IN DELETE", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  Copy c[2];
  std::vector<int64_t> units;
  const int cur = m.liveSlot(current_, c, &units);
  std::vector<uint8_t> old(c[cur].record, c[cur].record + m.recLen);
  m.beginWriting();
  // The deleted copy keeps the record's bytes and links to the slot deleted
  // before it: the free list is a stack threaded through the slots.
  m.writeCopy(current_, 1 - cur, ++m.maxSeq, kDeleted, m.freeHead, old.data());
  m.syncWhile("ERROR IN DELETE", [&] {
    for (size_t k = 0; k < decl_.keys.size(); ++k) {
      std::vector<uint8_t> e(m.entryLens[k]);
      if (makeEntry(decl_.keys[k], units.data(), current_, e.data()) &&
          !m.trees[k]->erase(e.data()))
        m.trees[k]->damaged();
    }
  });
  m.freeHead = current_;
  --m.live;
  current_ = 0;
  setError(0);
}

bool KeyedFile::duplicate(const Key& key) {
  Operation op("ERROR IN DUPLICATE", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  if (key.file != this || key.index < 0 || key.index >= static_cast<int>(m.trees.size()))
    fatalError(kInvalidKeyDeclaration, 0, m.dataName);
  std::vector<uint8_t> bytes;
  std::vector<int64_t> units;
  bufferUnits(decl_, fields_, &bytes, &units);
  std::vector<uint8_t> e(m.entryLens[key.index]);
  if (!makeEntry(decl_.keys[key.index], units.data(), 0, e.data())) return false;
  return valueTaken(m, key.index, e.data(), current_);
}

void KeyedFile::clear(int direction) {
  for (size_t i = 0; i < decl_.fields.size(); ++i) {
    int64_t nines = pow10(decl_.fields[i].digits + decl_.fields[i].places) - 1;
    *fields_[i] = direction < 0 ? -nines : direction > 0 ? nines : 0;
  }
}

void KeyedFile::cache(const Key& key, double fraction) {
  // The key pages that matter stay in the page cache anyway.
  (void)key;
  (void)fraction;
}

uint64_t KeyedFile::records() {
  Operation op("ERROR IN RECORDS", impl_.get(), decl_.dataName);
  Impl& m = op.file();
  return m.live;
}

}  // namespace rt
