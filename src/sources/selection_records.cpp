/*
 * Keeps a selection's records in packed form and rebuilds them on the way out. A file becomes
 * fixed-size numbers: an index into the list of distinct folder paths and a position in a block
 * that holds its texts. Unpacking runs from the front in the order of adding, so a block can be
 * freed once a file from a later block is reached. Folder paths stay as long as the object,
 * because packed files refer to them by index.
 */
#include "sources/selection_records.h"

#include <algorithm>

namespace ozmir::sources {

namespace {
// Blocks are filled, never grown, so the texts already stored never move.
constexpr size_t kBlockBytes = size_t{1} << 20;
}  // namespace

// The map key views the string stored in the deque, not the argument, so it outlives the caller's
// path.
uint32_t SelectionRecords::folderIndex(const std::string& path) {
  if (auto it = folderIndex_.find(path); it != folderIndex_.end()) return it->second;
  const auto index = static_cast<uint32_t>(folderPaths_.size());
  folderIndex_.emplace(folderPaths_.emplace_back(path), index);
  return index;
}

// One file's texts share one block, so a block number, an offset and four lengths find them again.
// With 500 bytes of capacity left, 600 bytes of text open a new block; a set above 1 MiB gets a
// block of its own size.
uint32_t SelectionRecords::store(std::initializer_list<std::string_view> texts, uint32_t& offset) {
  size_t total = 0;
  for (auto t : texts) total += t.size();
  if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < total) {
    blocks_.emplace_back().reserve(std::max(kBlockBytes, total));
  }
  std::string& block = blocks_.back();
  offset = static_cast<uint32_t>(block.size());
  for (auto t : texts) block.append(t);
  return static_cast<uint32_t>(blocks_.size() - 1);
}

void SelectionRecords::addFile(const catalogue::File& f) {
  PackedFile p{.providerId = f.ProviderID,
               .size = f.Size,
               .created = f.CreatedTime,
               .modified = f.ModifiedTime,
               .folder = folderIndex(f.FolderRemote),
               .block = 0,
               .offset = 0,
               .nameLen = static_cast<uint32_t>(f.Name.size()),
               .md5Len = static_cast<uint32_t>(f.MD5.size()),
               .sha1Len = static_cast<uint32_t>(f.SHA1.size()),
               .mimeLen = static_cast<uint32_t>(f.MimeType.size())};
  // The order of these texts is the order in which next() cuts them apart, so both must change
  // together.
  p.block = store({f.Name, f.MD5, f.SHA1, f.MimeType}, p.offset);
  files_.push_back(p);
}

bool SelectionRecords::next(std::vector<catalogue::Folder>& folders, std::vector<catalogue::File>& files,
                            size_t max) {
  folders.clear();
  files.clear();
  while (nextFolder_ < folders_.size() && folders.size() < max) folders.push_back(std::move(folders_[nextFolder_++]));
  if (nextFolder_ == folders_.size() && !folders_.empty()) {
    folders_.clear();  // handed out: their memory goes back before the files are unpacked
    folders_.shrink_to_fit();
    nextFolder_ = 0;
  }
  // Files fill what the folders left free: with max 100 and 30 folders remaining, a call gives 30
  // folders and up to 70 files.
  while (!files_.empty() && folders.size() + files.size() < max) {
    // Copied, because pop_front destroys the element.
    const PackedFile p = files_.front();
    files_.pop_front();
    // Blocks are filled in the order files came: the earlier ones are done.
    for (; firstKeptBlock_ < p.block; firstKeptBlock_++) std::string().swap(blocks_[firstKeptBlock_]);
    std::string_view texts(blocks_[p.block].data() + p.offset, p.nameLen + p.md5Len + p.sha1Len + p.mimeLen);
    catalogue::File& f = files.emplace_back();
    f.ProviderID = p.providerId;
    f.FolderRemote = folderPaths_[p.folder];
    f.Name = texts.substr(0, p.nameLen);
    f.MD5 = texts.substr(p.nameLen, p.md5Len);
    f.SHA1 = texts.substr(p.nameLen + p.md5Len, p.sha1Len);
    f.MimeType = texts.substr(p.nameLen + p.md5Len + p.sha1Len, p.mimeLen);
    f.Size = p.size;
    f.CreatedTime = p.created;
    f.ModifiedTime = p.modified;
  }
  return !folders.empty() || !files.empty();
}

}  // namespace ozmir::sources
