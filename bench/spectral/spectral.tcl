# spectral: the spectral norm of an infinite matrix with entries
# a(i, j) = 1 / ((i + j) (i + j + 1) / 2 + i + 1), cut to n x n, by the
# power method: float arithmetic in loops with a call per entry, through a
# command name. The vectors are lists, each passed by name.
proc a {i j} {
    set ij [expr {$i + $j}]
    return [expr {1.0 / ($ij * ($ij + 1) / 2 + $i + 1)}]
}

# the entries of A transposed: a(j, i)
proc at {i j} {
    set ij [expr {$i + $j}]
    return [expr {1.0 / ($ij * ($ij + 1) / 2 + $j + 1)}]
}

# out = M v, where the command entry gives the entries of M
proc multiply {entry vname outname n} {
    upvar 1 $vname v $outname out
    set i 0
    while {$i < $n} {
        set sum 0.0
        set j 0
        while {$j < $n} {
            set sum [expr {$sum + [$entry $i $j] * [lindex $v $j]}]
            incr j
        }
        lset out $i $sum
        incr i
    }
}

# out = A' A v
proc multiply_both {vname outname tmpname n} {
    upvar 1 $vname v $outname out $tmpname tmp
    multiply a v tmp $n
    multiply at tmp out $n
}

proc norm {n} {
    set u [lrepeat $n 1.0]
    set v [lrepeat $n 0.0]
    set tmp [lrepeat $n 0.0]
    set k 0
    while {$k < 10} {
        multiply_both u v tmp $n
        multiply_both v u tmp $n
        incr k
    }
    set vbv 0.0
    set vv 0.0
    set i 0
    while {$i < $n} {
        set vi [lindex $v $i]
        set vbv [expr {$vbv + [lindex $u $i] * $vi}]
        set vv [expr {$vv + $vi * $vi}]
        incr i
    }
    return [expr {sqrt($vbv / $vv)}]
}

# five decimals: that much of the norm agrees between single and double precision
puts [format "%.5f" [norm 10]]
puts [format "%.5f" [norm 100]]
puts [format "%.5f" [norm 450]]
