/* Placeholder until the plug-in sources land. */
typedef int kor_orvanta_placeholder;
