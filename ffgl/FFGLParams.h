// FFGLParams.h - the quickstart parameter kinds.
//
// A parameter is a name, an FFGL type code, a current value and a default,
// plus the display name and group the host may ask for. The host addresses
// parameters by index (their position in the plug-in's list); code reads them
// by exact name. Values travel as floats in the parameter's own range units;
// text and file parameters carry text instead.
//
//   ParamRange   type 10 (standard), a float in [min, max]
//   ParamOption  type 11 (option), labelled elements whose values are 0,1,2..
//   ParamText    type 100 (text)
//   ParamFile    type 14 (file), a path plus the accepted extensions
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FFGLABI.h"

namespace ffglqs {

class Param {
public:
    Param(std::string name, FFUInt32 type, float defaultValue);
    virtual ~Param() = default;

    const std::string& GetName() const { return name_; }
    FFUInt32 GetType() const { return type_; }
    bool IsTextual() const { return type_ == FF_TYPE_TEXT || type_ == FF_TYPE_FILE; }

    virtual void SetValue(float value) { value_ = value; }
    // The value as code reads it (options: a valid element index, else 0).
    virtual float GetValue() const { return value_; }
    float GetDefault() const { return default_; }
    // [min, max] of the value; [0, 1] unless the kind has a range.
    virtual RangeStruct GetRange() const { return RangeStruct{0.0f, 1.0f}; }
    // A finite value brought inside what the kind accepts: the range, or for
    // options the element indices.
    virtual float ClampToRange(float value) const;

    // Elements as the host counts them (code 31): options their labels,
    // files none, every other kind one.
    virtual size_t GetElementCount() const { return type_ == FF_TYPE_FILE ? 0 : 1; }
    virtual const std::string* GetElementName(size_t) const { return nullptr; }
    virtual bool GetElementValue(size_t index, float* value) const;

    virtual size_t GetExtensionCount() const { return 0; }
    virtual const std::string* GetExtension(size_t) const { return nullptr; }

    const std::string& GetDisplayName() const { return displayName_; }
    void SetDisplayName(std::string text) { displayName_ = std::move(text); }
    const std::string& GetGroup() const { return group_; }
    void SetGroup(std::string text) { group_ = std::move(text); }

private:
    std::string name_;
    FFUInt32 type_;
    std::string displayName_;
    std::string group_;

protected:
    float value_;
    float default_;
};

class ParamRange : public Param {
public:
    ParamRange(std::string name, float defaultValue, RangeStruct range);
    static std::shared_ptr<ParamRange> Create(std::string name, float defaultValue, RangeStruct range);
    RangeStruct GetRange() const override { return range_; }

private:
    RangeStruct range_;
};

class ParamOption : public Param {
public:
    struct Option {
        std::string name;
        float value = 0.0f;  // ignored: element i always has the value i
    };
    ParamOption(std::string name, std::vector<Option> options, int defaultIndex);
    static std::shared_ptr<ParamOption> Create(std::string name, std::vector<Option> options, int defaultIndex = 0);

    // The element index the host set when it names an element, else 0.
    float GetValue() const override;
    float ClampToRange(float value) const override;
    size_t GetElementCount() const override { return options_.size(); }
    const std::string* GetElementName(size_t index) const override;
    bool GetElementValue(size_t index, float* value) const override;
    // The label of the selected element.
    const std::string& GetSelectedLabel() const;

private:
    std::vector<Option> options_;
};

class ParamText : public Param {
public:
    ParamText(std::string name, std::string defaultText, FFUInt32 type = FF_TYPE_TEXT);
    static std::shared_ptr<ParamText> Create(std::string name, std::string defaultText = "");

    // NULL is taken as empty text.
    void SetText(const char* text) { text_ = text ? text : ""; }
    const std::string& GetText() const { return text_; }
    const std::string& GetDefaultText() const { return defaultText_; }

private:
    std::string text_;
    std::string defaultText_;
};

class ParamFile : public ParamText {
public:
    ParamFile(std::string name, std::vector<std::string> extensions, std::string defaultPath);
    static std::shared_ptr<ParamFile> Create(std::string name, std::vector<std::string> extensions,
                                             std::string defaultPath = "");
    size_t GetExtensionCount() const override { return extensions_.size(); }
    const std::string* GetExtension(size_t index) const override;

private:
    std::vector<std::string> extensions_;
};

}  // namespace ffglqs
