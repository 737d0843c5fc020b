/*
 * Boxes values as IInspectable objects that also answer IPropertyValue. PropertyValueBase refuses
 * every typed getter, and the two final classes override only what they can answer: TextValue its
 * type and its text, OtherValue just its type. Callers reach them through BoxText and BoxOther,
 * which return the only reference. Nothing in either object changes after construction except the
 * reference count.
 */
#include "runtime/kit/PropertyValue.h"

#include <utility>

#include "runtime/kit/ComObject.h"
#include "runtime/kit/HString.h"

namespace winplat {
namespace {

namespace wf = ABI::Windows::Foundation;

// Every getter of IPropertyValue refuses: a value of a type other than the one asked for.
template <class... Extra>
class PropertyValueBase : public Implements<wf::IPropertyValue, Extra...> {
 public:
  // Holds for both derived classes, as neither carries a number. get_Type is not implemented here,
  // so each concrete class has to supply it.
  HRESULT STDMETHODCALLTYPE get_IsNumericScalar(boolean* value) override {
    if (!value) return E_POINTER;
    *value = FALSE;
    return S_OK;
  }
  // The refusals return before touching the out-parameter, so the caller's variable keeps its old
  // content and a null pointer gets the same mismatch code.
  HRESULT STDMETHODCALLTYPE GetUInt8(BYTE*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetInt16(INT16*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetUInt16(UINT16*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetInt32(INT32*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetUInt32(UINT32*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetInt64(INT64*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetUInt64(UINT64*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetSingle(FLOAT*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetDouble(DOUBLE*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetChar16(WCHAR*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetBoolean(boolean*) override { return TYPE_E_TYPEMISMATCH; }
  // The one typed getter that a derived class here overrides.
  HRESULT STDMETHODCALLTYPE GetString(HSTRING*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetGuid(GUID*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetDateTime(wf::DateTime*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetTimeSpan(wf::TimeSpan*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetPoint(wf::Point*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetSize(wf::Size*) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetRect(wf::Rect*) override { return TYPE_E_TYPEMISMATCH; }
  // The array getters leave both count and pointer unwritten, so a refused caller has nothing to
  // free.
  HRESULT STDMETHODCALLTYPE GetUInt8Array(UINT32*, BYTE**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetInt16Array(UINT32*, INT16**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetUInt16Array(UINT32*, UINT16**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetInt32Array(UINT32*, INT32**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetUInt32Array(UINT32*, UINT32**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetInt64Array(UINT32*, INT64**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetUInt64Array(UINT32*, UINT64**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetSingleArray(UINT32*, FLOAT**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetDoubleArray(UINT32*, DOUBLE**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetChar16Array(UINT32*, WCHAR**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetBooleanArray(UINT32*, boolean**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetStringArray(UINT32*, HSTRING**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetInspectableArray(UINT32*, IInspectable***) override {
    return TYPE_E_TYPEMISMATCH;
  }
  HRESULT STDMETHODCALLTYPE GetGuidArray(UINT32*, GUID**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetDateTimeArray(UINT32*, wf::DateTime**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetTimeSpanArray(UINT32*, wf::TimeSpan**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetPointArray(UINT32*, wf::Point**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetSizeArray(UINT32*, wf::Size**) override { return TYPE_E_TYPEMISMATCH; }
  HRESULT STDMETHODCALLTYPE GetRectArray(UINT32*, wf::Rect**) override { return TYPE_E_TYPEMISMATCH; }
};

// Text readable in two ways: as IPropertyValue through GetString and as IReference<HSTRING>
// through get_Value. Passing IReference as Extra makes QueryInterface and GetIids cover both
// interfaces.
class TextValue final : public PropertyValueBase<wf::IReference<HSTRING>> {
 public:
  explicit TextValue(std::u16string text) : text_(std::move(text)) {}

  // Tells the caller which getter will succeed: String here means GetString.
  HRESULT STDMETHODCALLTYPE get_Type(wf::PropertyType* value) override {
    if (!value) return E_POINTER;
    *value = wf::PropertyType_String;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetString(HSTRING* value) override { return Copy(value); }
  // IReference<HSTRING>
  HRESULT STDMETHODCALLTYPE get_Value(HSTRING* value) override { return Copy(value); }

 protected:
  // GetRuntimeClassName hands this out; `1 is the count of type parameters, and String is the
  // Windows Runtime's name for HSTRING. OtherValue has no override, so its name is a null HSTRING
  // with S_OK.
  const char16_t* RuntimeClassName() const override { return u"Windows.Foundation.IReference`1<String>"; }

 private:
  // Shared by GetString and get_Value. Each call creates a new HSTRING that the caller must
  // delete, so the result outlives this object. The length is passed explicitly, so a null
  // character inside the text does not cut it short. Empty text succeeds with a null HSTRING,
  // which is how the Windows Runtime represents an empty string.
  HRESULT Copy(HSTRING* value) const {
    if (!value) return E_POINTER;
    *value = nullptr;
    return ::WindowsCreateString(reinterpret_cast<const wchar_t*>(text_.data()),
                                 static_cast<UINT32>(text_.size()), value);
  }

  // Const, so calls from several threads can read it without a lock.
  const std::u16string text_;
};

// A value that reports OtherType and refuses every typed getter. It offers no interface beyond
// IPropertyValue and those Implements adds itself.
class OtherValue final : public PropertyValueBase<> {
 public:
  HRESULT STDMETHODCALLTYPE get_Type(wf::PropertyType* value) override {
    if (!value) return E_POINTER;
    *value = wf::PropertyType_OtherType;
    return S_OK;
  }
};

}  // namespace

// The count goes 1, 2, 1: MakeComObject holds the first reference, as() adds one through
// QueryInterface, and the temporary gives its own back at the end of the statement. Empty text
// still yields an object, not null; running out of memory raises.
ComPtr<IInspectable> BoxText(std::u16string text) {
  return MakeComObject<TextValue>(std::move(text)).as<IInspectable>();
}

// Makes a separate object on each call, so two results never compare equal as pointers while both
// are alive.
ComPtr<IInspectable> BoxOther() { return MakeComObject<OtherValue>().as<IInspectable>(); }

}  // namespace winplat
