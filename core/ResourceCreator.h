// IResourceCreator builds resources of one type from data blocks;
// CResourceCreator is the usual base, which reads a whole file into one block.
#pragma once

#include "core/3DResource.h"
#include "core/DataBlock.h"
#include "core/File.h"

class IResourceCreator {
 public:
  // A new resource (count 1) built from the block, or null.
  virtual C3DResource* CreateResource(CDataBlock& block) = 0;
  // A new resource read from the file, or null.
  virtual C3DResource* LoadResource(IFile* file) = 0;
  virtual void DestroyResource(C3DResource* resource) = 0;
  // Reads the file into a data block; 1 on success. May run on the reader
  // thread: it touches nothing but the file and the block.
  virtual BOOL ReadData(IFile* file, CDataBlock& block) = 0;

 protected:
  ~IResourceCreator() = default;
};

class CResourceCreator : public IResourceCreator {
 public:
  virtual ~CResourceCreator() = default;

  // ReadData, then CreateResource; the block is released afterwards.
  C3DResource* LoadResource(IFile* file) override;
  // Allocates a block of the file's length and reads the whole length into
  // it from the start; 0 when the block cannot be allocated or fewer bytes
  // than the length were read (so an empty file fails too).
  BOOL ReadData(IFile* file, CDataBlock& block) override;
  // Deletes the resource.
  void DestroyResource(C3DResource* resource) override { delete resource; }
};
