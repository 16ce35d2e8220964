# Sourced by the benchmark scripts: how many rounds they measure, and the figure they report
# from those rounds. A figure is the median of the rounds' own ratios, printed with its lowest
# and highest round, so that one slow round on a shared machine neither decides a goal nor
# hides: a sum over the rounds moves with its slowest one.
#
# QUILLFROST_BENCH_ROUNDS sets the rounds of every benchmark that is not given them on its
# command line, and QUILLFROST_BENCH_BYTES the size of the image or package of those that
# download one; both are for trying the scripts out, the defaults are what the goals are
# judged on.

# The rounds to measure after the untimed first one: the script's argument if given, else
# QUILLFROST_BENCH_ROUNDS, else DEFAULT.
#   bench_rounds ARGUMENT DEFAULT
bench_rounds() {
    echo "${1:-${QUILLFROST_BENCH_ROUNDS:-$2}}"
}

# The image or package size: the script's argument if given, else QUILLFROST_BENCH_BYTES, else
# DEFAULT.
#   bench_bytes ARGUMENT DEFAULT
bench_bytes() {
    echo "${1:-${QUILLFROST_BENCH_BYTES:-$2}}"
}

#   bench_ratio NUMERATOR DENOMINATOR
bench_ratio() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'
}

# Prints "MEDIAN LOWEST HIGHEST" of the values, each with DIGITS decimals.
#   bench_median_spread DIGITS VALUE...
bench_median_spread() {
    local digits=$1
    shift
    printf '%s\n' "$@" | sort -g | awk -v digits="$digits" '
        { value[NR] = $1 }
        END {
            if (NR == 0) exit 1
            median = (NR % 2) ? value[(NR + 1) / 2] : (value[NR / 2] + value[NR / 2 + 1]) / 2
            format = "%." digits "f"
            printf format " " format " " format "\n", median, value[1], value[NR]
        }'
}

# One line for a figure: "LABEL: median M of N rounds, lowest L, highest H (goal <= G)", without
# the goal for a figure kept for reference.
#   bench_print_figure LABEL MEDIAN LOWEST HIGHEST ROUNDS [GOAL]
bench_print_figure() {
    printf '%s: median %s of %s rounds, lowest %s, highest %s%s\n' "$1" "$2" "$5" "$3" "$4" "${6:+ (goal <= $6)}"
}
