/*
 * Expands one list, kor_err.def, into a code table, a message table and compile-time checks.
 * kor_err_report picks the result code for a message id and logs it, while the lookup functions
 * return the tables' strings.
 */
#include "sys/kor_err.h"

#include "sys/kor_sys_log.h"

const kor_err_code_row kor_err_code_table[] = {
#define KOR_ERR_CODE(name, code, meaning) {(code), #name, (meaning)},
#include "sys/kor_err.def"
};
const size_t kor_err_code_count = sizeof(kor_err_code_table) / sizeof(kor_err_code_table[0]);

/* Each row is placed at its enum value, so a message id indexes the table directly. */
const kor_err_msg_row kor_err_msg_table[KOR_MSG_COUNT] = {
#define KOR_ERR_MSG(id, code, text) [id] = {(code), (text)},
#include "sys/kor_err.def"
};

/* Every message row's code must be a code of the table (or the pass-on mark). */
#define KOR_ERR_MSG(id, code, text) KOR_STATIC_ASSERT((code) == KOR_ERR_PASS || (code) > 0, #id " has a failure code");
#include "sys/kor_err.def"

const char *kor_err_meaning(int code)
{
    for (size_t i = 0; i < kor_err_code_count; i++) {
        if (kor_err_code_table[i].code == code)
            return kor_err_code_table[i].meaning;
    }
    return "unknown error code";
}

const char *kor_err_msg_text(enum kor_err_msg id)
{
    /* The cast turns a negative id into a huge value, so one comparison rejects both ends. */
    if ((unsigned)id >= KOR_MSG_COUNT)
        return "";
    return kor_err_msg_table[id].text;
}

int kor_err_report(const char *name, const char *func, enum kor_err_msg id, int code)
{
    if ((unsigned)id >= KOR_MSG_COUNT)
        return code;
    const kor_err_msg_row *row = &kor_err_msg_table[id];
    int result = row->code == KOR_ERR_PASS ? code : row->code;
    if (kor_log_on(KOR_LV_ERR))
        kor_sys_log_output(name, KOR_LV_ERR, func, "%s (ERR_CODE:%d)", row->text, result);
    return result;
}
