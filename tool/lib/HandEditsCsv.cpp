/*
 * Reads hand edits line by line and stops at the first row it can't take. Each line is trimmed,
 * split by fieldsOf and checked field by field, and a row joins the result only once its three
 * fields have passed. A failure returns nothing, dropping the rows read before it, with the reason
 * in the error text; a text without rows gives an empty list, which is a success.
 */
#include "tool/lib/HandEditsCsv.h"

#include "analysis/HandEdits.h"

#include <cmath>

namespace quorble
{
namespace
{
/** The fields of one CSV line; a quoted field may hold commas and doubled
    quotes. Nothing when a quote is left open. */
std::optional<juce::StringArray> fieldsOf (const juce::String& line)
{
    juce::StringArray fields;
    juce::String field;
    // wasQuoted outlives the closing quote until the next comma: it keeps the spaces inside the
    // quotes from being trimmed and drops any that stand between the closing quote and that comma.
    // So "Tom, ""hi""" ,1.5,keep gives Tom, "hi" then 1.5 then keep.
    bool quoted = false, wasQuoted = false;
    for (auto p = line.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        if (quoted)
        {
            if (c == '"' && *(p + 1) == '"')
            {
                field += '"';
                ++p;
            }
            else if (c == '"')
                quoted = false;
            else
                field += c;
        }
        else if (c == '"' && field.trim().isEmpty() && ! wasQuoted)
        {
            quoted = wasQuoted = true;
            field.clear();
        }
        else if (c == ',')
        {
            fields.add (wasQuoted ? field : field.trim());
            field.clear();
            wasQuoted = false;
        }
        else if (! wasQuoted)
            field += c;
    }
    if (quoted)
        return std::nullopt;
    // No comma follows the last field, so it is added here; a line that ends in a comma gets an
    // empty one.
    fields.add (wasQuoted ? field : field.trim());
    return fields;
}

bool isSeconds (const juce::String& text)
{
    // Digits with at most one decimal point, nothing else (no sign, no
    // exponent, no unit): a time a spreadsheet writes.
    return text.isNotEmpty() && text.containsOnly ("0123456789.") && text.containsAnyOf ("0123456789")
        && text.indexOfChar ('.') == text.lastIndexOfChar ('.');
}
} // namespace

std::optional<std::vector<HandEditRow>> parseHandEditsCsv (const juce::String& text, juce::String& error)
{
    std::vector<HandEditRow> rows;
    const auto lines = juce::StringArray::fromLines (text);
    for (int i = 0; i < lines.size(); ++i)
    {
        const auto line = lines[i].trim();
        const int number = i + 1;
        const auto fail = [&] (const juce::String& reason)
        {
            error = "line " + juce::String (number) + ": " + reason;
            return std::nullopt;
        };
        if (line.isEmpty() || (rows.empty() && number == 1 && line.removeCharacters (" ").equalsIgnoreCase ("track,seconds,action")))
            continue;

        const auto fields = fieldsOf (line);
        if (! fields.has_value() || fields->size() != 3)
            return fail ("'" + line + "' is not track,seconds,action");
        HandEditRow row;
        row.line = number;
        row.track = (*fields)[0];
        if (row.track.isEmpty())
            return fail ("no track named");
        const auto seconds = (*fields)[1];
        // The whole text is checked before it is converted: .5 and 12. pass, while a lone point,
        // -1 and 1e3 fail.
        if (! isSeconds (seconds))
            return fail ("'" + seconds + "' is not a time in seconds (0 or more, e.g. 12.345)");
        row.seconds = seconds.getDoubleValue();
        row.action = handActionNamed ((*fields)[2].toLowerCase().toStdString());
        if (row.action == handNone)
            return fail ("'" + (*fields)[2] + "' is not an action (keep, refuse or add)");
        rows.push_back (row);
    }
    return rows;
}
} // namespace quorble
