# Shared by the stand-in macOS tools of the workstation check. Each tool reads its state from
# the environment variable QUILLFROST_STANDIN_<TOOL> (upper case, "-" as "_"), or else from the
# first line of .standin/state/<tool> under the stand-in root, or else takes its default.
#
# States every tool knows, for the ways a real tool can misbehave:
#   hang     never ends and ignores SIGTERM (only SIGKILL ends it)
#   signal   prints a little, then dies by SIGKILL
#   binary   prints its normal answer on standard error and bytes that are not UTF-8 on
#            standard output
#   flood    prints 8 MiB of text, then its normal answer
#   padded   prints 100 MB of line feeds, then its normal answer
#   linger   leaves a helper behind that keeps standard output open for five minutes, then
#            prints its normal answer and exits
#   escape   as linger, but the helper runs in a session of its own, out of the tool's group;
#            "TOOL_PID HELPER_PID" is appended to .standin/escaped under the stand-in root

standin_state() {
    local tool=$1 default=$2 variable
    variable="QUILLFROST_STANDIN_${tool^^}"
    variable=${variable//-/_}
    if [[ -n ${!variable:-} ]]; then
        printf '%s' "${!variable}"
    elif [[ -f $STANDIN_ROOT/.standin/state/$tool ]]; then
        local line
        IFS= read -r line < "$STANDIN_ROOT/.standin/state/$tool" || true
        printf '%s' "$line"
    else
        printf '%s' "$default"
    fi
}

# Handles the common states; returns so that the tool prints its normal answer, or ends the
# process itself. "binary" sends the normal answer to standard error.
standin_misbehave() {
    case $1 in
    hang)
        trap '' TERM
        exec sleep 86400
        ;;
    signal)
        echo "about to fail"
        kill -KILL $$
        ;;
    binary)
        printf '\xff\xfe\xc0\xaf binary \x80\n'
        exec 1>&2
        ;;
    flood)
        head -c 8388608 /dev/zero | tr '\0' 'x'
        echo
        ;;
    padded)
        head -c 100000000 /dev/zero | tr '\0' '\n'
        ;;
    linger)
        (trap '' HUP TERM; exec sleep 300) &
        ;;
    escape)
        # Not the group's leader, so setsid makes the new session in this very process.
        setsid sleep 300 &
        echo "$$ $!" >>"$STANDIN_ROOT/.standin/escaped"
        ;;
    esac
}
