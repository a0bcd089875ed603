#include "sources/selection_stage.h"

#include "catalogue/repo.h"

namespace ozmir::sources {

namespace {
// Rows per staging transaction: short enough that a poll waiting for the
// connection is not kept long.
constexpr size_t kChunk = 4096;
}  // namespace

SelectionStage::~SelectionStage() {
  if (begun_) repo_.EndStaging();
}

Status SelectionStage::begin() {
  // Ended even when beginning failed half-way: the ending also puts the
  // connection's settings back.
  begun_ = true;
  return repo_.BeginStaging(cancel_);
}

void SelectionStage::addFolder(catalogue::Folder folder) {
  folderBuf_.push_back(std::move(folder));
  ++folders_;
  flushIfFull();
}

void SelectionStage::addFile(catalogue::File file) {
  fileBuf_.push_back(std::move(file));
  ++files_;
  flushIfFull();
}

void SelectionStage::flushIfFull() {
  if (folderBuf_.size() + fileBuf_.size() >= kChunk) {
    (void)flush();  // a failure is kept in error_
  }
}

Status SelectionStage::flush() {
  OZ_CHECK(error_);
  if (folderBuf_.empty() && fileBuf_.empty()) return {};
  auto st = repo_.StageChunk(cancel_, folderBuf_, fileBuf_);
  folderBuf_.clear();
  fileBuf_.clear();
  if (!st) error_ = st;
  return st;
}

}  // namespace ozmir::sources
