/*
 * Fits the toolkit's combo box and horizontal scroll bar to the option-control interfaces by
 * passing each call on to the toolkit base.
 */
#include "ui/OptionControlsImpl.h"

BOOL CQSOptionList::Create(const RECT& rect, DWORD style, int id, CDxWindow* parent) {
  return CQSComboBox::Create(rect, style, id, parent);
}

int CQSOptionList::AddItem(const std::u16string& text, int value) {
  // Every item is added in white.
  return CQSComboBox::AddItem(text.c_str(), 0xFFFFFFFF, value);
}

BOOL CQSOptionList::SetItemEnabled(int index, BOOL enabled) {
  return CQSComboBox::SetItemEnabled(index, enabled);
}

BOOL CQSOptionSlider::Create(const RECT& rect, int id, CDxWindow* parent) {
  return CQSScrollH::Create(rect, id, nullptr, parent);
}

void CQSOptionSlider::SetParameters(int total, int page, int position, int step) {
  CQSScrollH::SetParameters(total, page, position, step);
}

int CQSOptionSlider::GetPosition() const {
  return CQSScrollH::GetPosition();
}

std::unique_ptr<IOptionList> CQSOptionControlFactory::NewList() {
  return std::make_unique<CQSOptionList>();
}

std::unique_ptr<IOptionSlider> CQSOptionControlFactory::NewSlider() {
  return std::make_unique<CQSOptionSlider>();
}

// The program has one factory, made on the first call; each New call gives the caller sole
// ownership of a new control.
IOptionControlFactory* GetToolkitOptionControls() {
  static CQSOptionControlFactory factory;
  return &factory;
}
