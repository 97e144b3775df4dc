#pragma once
// The process-wide launcher text table: the built-in texts of TextMode, which a JSON override
// may replace (fields Label_Load_Progress to Label_Btn_Package only). Main thread only.

#include "Launcher/Scripts/TextMode.h"
#include "platform/engine/TextBlob.h"

#include <memory>
#include <stdexcept>
#include <string>

class LoadText : public TextMode {
public:
    LoadText() = default;

    // The singleton, made with the built-in texts on the first call; the same object afterwards,
    // for the life of the process.
    static LoadText& Instance();

    // Takes the override in the asset's text: a JSON object whose members are named by the field
    // names. No asset or an empty text changes nothing. The first 46 fields are copied from the
    // record the text yields, the other nine keep their values. A member the override does not
    // name copies the built-in text. A text that does not make a record (not JSON, not an
    // object, a member that is not a text) changes nothing and raises LoadText::FormatError,
    // which is left to the caller.
    void InitConfigData(const std::shared_ptr<const engine::TextBlob>& asset);

    class FormatError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // Test hook: puts the built-in texts back into the singleton (the object stays the same).
    static void ResetForTests();

private:
    static LoadText* _instance;
};
