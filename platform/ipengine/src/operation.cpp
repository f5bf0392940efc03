// The operation objects: one class template over the operation interfaces,
// holding the kind's options. The patch-code operation also answers its
// parameter interface.
#include "engine.h"
#include "win32/utf.h"

namespace ipengine {
namespace {

// Shared by the operation objects of every interface, so that a pipeline
// can read any of them.
class OperationState {
 public:
  explicit OperationState(const KindInfo& kind) : data_(newOperation(kind)) {}
  virtual ~OperationState() = default;
  const OperationData& data() const { return data_; }

 protected:
  // The option set at a position; E_INVALIDARG for a position the kind has
  // no option at, a number given to a text option or the reverse, or a
  // measurement text that does not read (the held value stays).
  HRESULT set(int position, const std::string& text, bool isText) {
    if (HRESULT hr = testFailure(TestCall::Option); FAILED(hr)) return hr;
    const auto& options = data_.kind->options;
    for (size_t i = 0; i < options.size(); ++i) {
      if (options[i].position != position || position == 0) continue;
      if (options[i].text != isText) return E_INVALIDARG;
      double inches = 0;
      if (options[i].measure && !text.empty() && !readMeasure(text, inches)) return E_INVALIDARG;
      if (options[i].addsBits) {
        int32_t held = 0, more = 0;
        readNumber(data_.values[i].empty() ? "0" : data_.values[i], held);
        readNumber(text, more);
        data_.values[i] = std::to_string(static_cast<int32_t>(static_cast<uint32_t>(held) | static_cast<uint32_t>(more)));
      } else {
        data_.values[i] = text;
      }
      return S_OK;
    }
    return E_INVALIDARG;
  }
  HRESULT setText(BSTR text) {
    if (HRESULT hr = testFailure(TestCall::ParameterText); FAILED(hr)) return hr;
    return parseParameters(win32::toUtf8(win32::wideView(text)), data_);
  }

  OperationData data_;
};

template <class I>
class Operation final : public I, public IIPPatchParameters, public OperationState {
 public:
  explicit Operation(const KindInfo& kind) : OperationState(kind) {}

  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid == IID_IUnknown || riid == *data_.kind->iid) {
      *out = static_cast<I*>(this);
    } else if (riid == IID_IIPPatchParameters && data_.kind->role == Role::Patchcode) {
      *out = static_cast<IIPPatchParameters*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return refs_.add(); }
  ULONG Release() override {
    const ULONG left = refs_.release();
    if (left == 0) delete this;
    return left;
  }

  HRESULT SetOption(int position, LONG value) override { return set(position, std::to_string(value), false); }
  HRESULT SetOptionText(int position, VARIANT value) override {
    VARIANT text;
    VariantInit(&text);
    HRESULT hr = VariantChangeType(&text, &value, 0, VT_BSTR);
    if (FAILED(hr)) return hr;
    hr = set(position, win32::toUtf8(win32::wideView(text.bstrVal)), true);
    VariantClear(&text);
    return hr;
  }
  HRESULT put_ParameterText(BSTR text) override { return setText(text); }

  // The patch parameter interface: the operation's parameter text.
  HRESULT get_Text(BSTR* text) override {
    if (!text) return E_POINTER;
    *text = SysAllocString(win32::toUtf16(formatParameters(data_)).c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
  }

 private:
  RefCount refs_;
};

template <class I>
HRESULT make(const KindInfo& kind, REFIID riid, void** out) {
  return answerNew<Operation<I>>(riid, out, kind);
}

}  // namespace

HRESULT createOperation(const KindInfo& kind, REFIID riid, void** out) {
  const IID& iid = *kind.iid;
  if (iid == IID_IIPBarcode || iid == IID_IIPBarcode1) return make<IIPBarcodeOperation>(kind, riid, out);
  if (iid == IID_IIPDilation || iid == IID_IIPErosion) return make<IIPMorphology>(kind, riid, out);
  if (iid == IID_IIPSmoothing) return make<IIPSmoothing>(kind, riid, out);
  if (iid == IID_IIPNoiseRemoval) return make<IIPNoiseRemoval>(kind, riid, out);
  if (iid == IID_IIPLineRemoval) return make<IIPLineRemoval>(kind, riid, out);
  if (iid == IID_IIPDeskew) return make<IIPDeskew>(kind, riid, out);
  if (iid == IID_IIPBlackBorderRemoval) return make<IIPBlackBorderRemoval>(kind, riid, out);
  return make<IIPOperation>(kind, riid, out);
}

const OperationData* operationDataOf(IIPOperation* op) {
  auto* state = dynamic_cast<OperationState*>(op);
  return state ? &state->data() : nullptr;
}

}  // namespace ipengine
