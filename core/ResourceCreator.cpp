/*
 * Reads a whole file into one data block and hands it to the subclass's CreateResource, releasing
 * the block whether or not a resource comes back.
 */
#include "core/ResourceCreator.h"

C3DResource* CResourceCreator::LoadResource(IFile* file) {
  CDataBlock block;
  if (!ReadData(file, block)) return nullptr;
  C3DResource* resource = CreateResource(block);
  block.Release();
  return resource;
}

BOOL CResourceCreator::ReadData(IFile* file, CDataBlock& block) {
  if (!file) return FALSE;
  const DWORD length = file->GetLength();
  if (length == 0 || !block.Allocate(length)) return FALSE;
  if (!ReadExactly(*file, block.GetData(), length)) {
    block.Release();
    return FALSE;
  }
  return TRUE;
}
