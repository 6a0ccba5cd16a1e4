/*
 * Another plugin class whose one line of content names it.
 */
#pragma once
class Twice : public LTNPlugin {
    LTN_PLUGIN_CLASS(Twice)
};
